#pragma once

#include <Shared/Statistics/SequencedOrvoEchoUsageRecordOutcome.h>
#include <Shared/Statistics/SequencedOrvoEchoUsageSnapshot.h>

#include <QCoroTask>
#include <QDateTime>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>

namespace CommonKit {
class SerialQueue;
}

namespace OrvoKeyboard {

class OrvoEchoUsageStore;

// Runs the echo-usage store's passes one at a time on a thread of its own, off the main thread, and
// numbers every result from one sequence that saturates at its maximum.
class OrvoEchoUsageWorker {
public:
    // `now` gives the wall-clock time of each pass.
    OrvoEchoUsageWorker(std::shared_ptr<OrvoEchoUsageStore> store, std::function<QDateTime()> now);
    ~OrvoEchoUsageWorker();
    OrvoEchoUsageWorker(const OrvoEchoUsageWorker&) = delete;
    OrvoEchoUsageWorker& operator=(const OrvoEchoUsageWorker&) = delete;

    // One maintenance pass; the sequence advances whether or not it gave a snapshot.
    QCoro::Task<SequencedOrvoEchoUsageSnapshot> maintain();
    // Counts the reply of `turnID` once.
    QCoro::Task<SequencedOrvoEchoUsageRecordOutcome> record(QUuid turnID, qint64 wordCount);

    // The number of the last result.
    quint64 completedTransactionSequence() const;

private:
    struct State {
        std::shared_ptr<OrvoEchoUsageStore> store;
        std::function<QDateTime()> now;
        // Written on the worker's thread only.
        std::atomic<quint64> completedTransactionSequence{0};
        quint64 advance();
    };
    template <typename Result>
    QCoro::Task<Result> onQueue(std::function<Result(State&)> work);

    std::shared_ptr<State> m_state;
    std::unique_ptr<CommonKit::SerialQueue> m_queue;
};

} // namespace OrvoKeyboard
