#include <CommonKit/Completion.h>
#include <CommonKit/TaskLauncher.h>
#include <CommonKit/WorkerThread.h>

#include <QPointer>

#include <Services/Pasteboard.h>
#include <Services/PrimarySelectionPaste.h>

namespace OrvoKeyboardHelper {

PrimarySelectionPaste::PrimarySelectionPaste(Pasteboard& pasteboard, FrontmostApplication::Provider front,
                                             QObject* parent)
    : QObject(parent)
    , m_pasteboard(pasteboard)
    , m_front(std::move(front)) {}

QCoro::Task<std::optional<PrimarySelectionPaste::Turn>>
PrimarySelectionPaste::awaitTurn(std::chrono::milliseconds readBudget) {
    const QPointer<PrimarySelectionPaste> guard(this);
    Pasteboard& pasteboard = m_pasteboard;
    const std::optional<FrontmostApplication> front = m_front();
    Turn turn;
    for (;;) {
        while (const std::shared_ptr<CommonKit::Completion<bool>> earlier =
                   pasteboard.primarySelectionLoan()) {
            const auto heldFrom = std::chrono::steady_clock::now();
            co_await CommonKit::awaitCompletion(earlier);
            if (!guard)
                co_return std::nullopt;
            turn.held += std::chrono::steady_clock::now() - heldFrom;
        }
        // Off this thread, which answers while the selection is ours.
        const auto deadline = std::chrono::steady_clock::now() + readBudget;
        turn.saved = co_await CommonKit::onWorkerThread(
            [&pasteboard, deadline] { return pasteboard.readPrimarySelectionSnapshot(deadline); });
        if (!guard)
            co_return std::nullopt;
        // Another paste may have taken its turn during the read.
        if (!pasteboard.primarySelectionLoan())
            break;
    }
    if (turn.held.count() > 0) {
        const std::optional<FrontmostApplication> now = m_front();
        if (!now || !front || now->processIdentifier != front->processIdentifier)
            co_return std::nullopt;
    }
    co_return turn;
}

bool PrimarySelectionPaste::lend(const QString& text, const Turn& turn) {
    return m_pasteboard.setPrimarySelectionString(text, turn.saved);
}

void PrimarySelectionPaste::keysSent(bool sent, const QString& text, std::chrono::milliseconds bound) {
    if (!sent) {
        m_pasteboard.restorePrimarySelection();
        return;
    }
    m_pasteboard.returnPrimarySelectionOnceRead(bound);
    std::shared_ptr<CommonKit::Completion<bool>> loan = m_pasteboard.primarySelectionLoan();
    // Without a loan the terminal has read it already.
    if (!loan)
        return;
    CommonKit::launch(this,
                      [this, loan = std::move(loan), text](CommonKit::CancellationToken) -> QCoro::Task<> {
                          const QPointer<PrimarySelectionPaste> guard(this);
                          const bool restored = co_await CommonKit::awaitCompletion(loan);
                          if (!restored && guard)
                              Q_EMIT unread(text);
                      });
}

} // namespace OrvoKeyboardHelper
