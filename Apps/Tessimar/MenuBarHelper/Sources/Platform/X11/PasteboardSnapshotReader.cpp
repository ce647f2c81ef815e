#include <CommonKit/LogKit.h>
#include <CommonKit/TaskLauncher.h>
#include <CommonKit/WorkerThread.h>

#include <QCoroSignal>
#include <QPointer>

#include <Platform/X11/PasteboardSnapshotReader.h>
#include <Platform/X11/X11ClipboardReader.h>
#include <Platform/X11/X11Pasteboard.h>
#include <Services/Pasteboard.h>

namespace OrvoKeyboardHelper {
namespace {

const CommonKit::LogCategory pasteboardSnapshotReaderLog{QStringLiteral("ClipboardSnapshot")};

} // namespace

PasteboardSnapshotReader::PasteboardSnapshotReader(QObject* parent)
    : QObject(parent) {
    m_thread.setObjectName(QStringLiteral("ClipboardSnapshot"));
    m_thread.setMaxThreadCount(1);
    // Kept between reads: starting a thread at the stop would eat into the budget.
    m_thread.setExpiryTimeout(-1);
}

PasteboardSnapshotReader& PasteboardSnapshotReader::shared() {
    static auto* reader = [] {
        auto* made = new PasteboardSnapshotReader;
        made->setChangeCountSource([] { return X11Pasteboard::shared().changeCount(); });
        return made;
    }();
    return *reader;
}

PasteboardSnapshotReader::ReadFunction PasteboardSnapshotReader::displayRead() {
    return [](const QString& name, double deadline) {
        // The snapshot goes back after the paste: the owner must still answer then.
        X11ClipboardReader::Result result =
            X11ClipboardReader::read(name, deadline, X11ClipboardReader::UnfinishedTransfer::finish);
        if (!result.snapshot)
            CommonKit::logWarning(QStringLiteral("Clipboard snapshot given up: ") +
                                      X11ClipboardReader::describe(result.failure),
                                  pasteboardSnapshotReaderLog);
        return std::move(result.snapshot);
    };
}

void PasteboardSnapshotReader::prepare(const QString& name, double budgetSeconds, ReadFunction read) {
    m_requestID.reset();
    m_ready.reset();
    if (m_busy)
        return;
    m_busy = true;
    const QUuid request = QUuid::createUuid();
    m_requestID = request;
    const double deadline = X11ClipboardReader::uptime() + budgetSeconds;
    std::optional<qint64> startCount;
    if (m_changeCountSource)
        startCount = m_changeCountSource();
    CommonKit::launch(this, [this, name, deadline, request, read = std::move(read),
                             startCount](CommonKit::CancellationToken) {
        return runRead(name, deadline, request, read, startCount);
    });
}

QCoro::Task<> PasteboardSnapshotReader::runRead(QString name, double deadline, QUuid request,
                                                ReadFunction read, std::optional<qint64> startCount) {
    const QPointer<PasteboardSnapshotReader> guard(this);
    std::optional<PasteboardSnapshot> snapshot =
        co_await CommonKit::onWorkerThread(m_thread, [read, name, deadline] { return read(name, deadline); });
    if (!guard)
        co_return;
    m_busy = false;
    if (snapshot && startCount) {
        if (m_changeCountSource && m_changeCountSource() == *startCount)
            snapshot->changeCount = *startCount;
        else
            snapshot.reset();
    }
    if (m_requestID == request) {
        if (X11ClipboardReader::uptime() < deadline)
            m_ready = std::move(snapshot);
        m_requestID.reset();
    }
    Q_EMIT readFinished();
}

std::optional<PasteboardSnapshot> PasteboardSnapshotReader::takeReadySnapshot(qint64 changeCount) {
    std::optional<PasteboardSnapshot> result;
    if (m_ready && m_ready->changeCount == changeCount)
        result = std::move(m_ready);
    m_requestID.reset();
    m_ready.reset();
    return result;
}

void PasteboardSnapshotReader::discardPending() {
    m_requestID.reset();
    m_ready.reset();
}

QCoro::Task<std::optional<PasteboardSnapshot>>
PasteboardSnapshotReader::awaitSnapshot(Pasteboard& pasteboard,
                                        std::chrono::steady_clock::time_point deadline) {
    const QPointer<PasteboardSnapshotReader> guard(this);
    if (std::optional<PasteboardSnapshot> known = pasteboard.snapshotWithoutReading())
        co_return known;
    using std::chrono::steady_clock;
    for (bool readHere = false;; readHere = true) {
        // A read in flight: the prepared one, or one that nobody waits for any more, before a read of ours.
        while (m_busy) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady_clock::now());
            if (left.count() <= 0)
                co_return std::nullopt;
            co_await qCoro(this, &PasteboardSnapshotReader::readFinished, left);
            if (!guard)
                co_return std::nullopt;
        }
        if (m_ready && m_ready->changeCount == pasteboard.changeCount()) {
            // A copy: QCoro's co_return moves from an lvalue it is given.
            std::optional<PasteboardSnapshot> ready = m_ready;
            co_return ready;
        }
        const double left = std::chrono::duration<double>(deadline - steady_clock::now()).count();
        if (readHere || left <= 0)
            co_return std::nullopt;
        prepare(clipboardName, left);
    }
}

} // namespace OrvoKeyboardHelper
