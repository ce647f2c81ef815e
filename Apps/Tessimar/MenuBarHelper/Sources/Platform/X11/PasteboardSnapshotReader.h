#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUuid>

#include <Models/PasteboardSnapshot.h>
#include <chrono>
#include <functional>
#include <optional>

namespace OrvoKeyboardHelper {

class Pasteboard;

// Prepares a snapshot of the clipboard ahead of a paste (at the recording stop) so that the paste can put
// the user's clipboard back. One read at a time runs on the reader's own thread, which nothing else
// occupies, off the main thread, which must stay free to answer when the clipboard is ours; its result is
// kept only for the request that started it and only when it came before its deadline. Main thread.
class PasteboardSnapshotReader : public QObject {
    Q_OBJECT

public:
    // Takes a selection name and a deadline (CLOCK_MONOTONIC seconds); runs on a worker thread.
    using ReadFunction = std::function<std::optional<PasteboardSnapshot>(const QString&, double)>;

    // The time the recording stop gives its read, in seconds: a large clipboard (a text or an image of
    // tens of megabytes, under several targets) takes a second to read, and a paste waits for it.
    static constexpr double stopBudget = 2.0;
    static inline const QString clipboardName = QStringLiteral("CLIPBOARD");

    explicit PasteboardSnapshotReader(QObject* parent = nullptr);
    static PasteboardSnapshotReader& shared();

    // The default read: every target of the selection on a display connection of the read's own.
    static ReadFunction displayRead();

    // The clipboard's change count as this process follows it. When set, a snapshot is kept only when the
    // count did not move during the read, and carries that count: an owner that took the clipboard without
    // a real time stamp (Qt without a recent event) answers the read with another one.
    void setChangeCountSource(std::function<qint64()> source) { m_changeCountSource = std::move(source); }

    void prepare(const QString& name, double budgetSeconds, ReadFunction read = displayRead());
    std::optional<PasteboardSnapshot> takeReadySnapshot(qint64 changeCount);
    void discardPending();
    // The user's clipboard whole, for what is about to replace it: what `pasteboard` knows without a read,
    // else the prepared snapshot once its read ended, else one read now, each only while the clipboard has
    // not changed since it was read. The ready snapshot stays ready. Nothing when none is in hand by
    // `deadline`: the owner did not answer, or it holds more than a snapshot may.
    QCoro::Task<std::optional<PasteboardSnapshot>>
    awaitSnapshot(Pasteboard& pasteboard, std::chrono::steady_clock::time_point deadline);

    bool isBusy() const { return m_busy; }
    bool hasReadySnapshot() const { return m_ready.has_value(); }

Q_SIGNALS:
    // A read ended (whether or not its result was kept).
    void readFinished();

private:
    QCoro::Task<> runRead(QString name, double deadline, QUuid request, ReadFunction read,
                          std::optional<qint64> startCount);

    QThreadPool m_thread;
    bool m_busy = false;
    std::optional<QUuid> m_requestID;
    std::optional<PasteboardSnapshot> m_ready;
    std::function<qint64()> m_changeCountSource;
};

} // namespace OrvoKeyboardHelper
