#include <CommonKit/SerialQueue.h>
#include <Shared/Statistics/OrvoEchoUsageStore.h>
#include <Shared/Statistics/OrvoEchoUsageWorker.h>

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <limits>

namespace OrvoKeyboard {

OrvoEchoUsageWorker::OrvoEchoUsageWorker(std::shared_ptr<OrvoEchoUsageStore> store,
                                         std::function<QDateTime()> now)
    : m_state(std::make_shared<State>())
    , m_queue(std::make_unique<CommonKit::SerialQueue>()) {
    m_state->store = std::move(store);
    m_state->now = std::move(now);
}

OrvoEchoUsageWorker::~OrvoEchoUsageWorker() = default;

quint64 OrvoEchoUsageWorker::State::advance() {
    const quint64 current = completedTransactionSequence.load();
    const quint64 next = current == std::numeric_limits<quint64>::max() ? current : current + 1;
    completedTransactionSequence.store(next);
    return next;
}

quint64 OrvoEchoUsageWorker::completedTransactionSequence() const {
    return m_state->completedTransactionSequence.load();
}

template <typename Result>
QCoro::Task<Result> OrvoEchoUsageWorker::onQueue(std::function<Result(State&)> work) {
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    // The state outlives the worker while a pass is queued; the store's passes throw nothing.
    m_queue->async([promise, state = m_state, work = std::move(work)] {
        promise->addResult(work(*state));
        promise->finish();
    });
    co_return co_await future;
}

QCoro::Task<SequencedOrvoEchoUsageSnapshot> OrvoEchoUsageWorker::maintain() {
    return onQueue<SequencedOrvoEchoUsageSnapshot>([](State& state) {
        std::optional<OrvoEchoUsageSnapshot> snapshot = state.store->maintain(state.now);
        return SequencedOrvoEchoUsageSnapshot{state.advance(), std::move(snapshot)};
    });
}

QCoro::Task<SequencedOrvoEchoUsageRecordOutcome> OrvoEchoUsageWorker::record(QUuid turnID, qint64 wordCount) {
    return onQueue<SequencedOrvoEchoUsageRecordOutcome>([turnID, wordCount](State& state) {
        OrvoEchoUsageStore::RecordResult result = state.store->record(turnID, wordCount, state.now);
        return SequencedOrvoEchoUsageRecordOutcome{state.advance(), std::move(result.snapshot),
                                                   result.counted};
    });
}

} // namespace OrvoKeyboard
