#include <CommonKit/WorkerThread.h>
#include <Shared/Models/LifetimeStatsMutation.h>
#include <Shared/Models/LifetimeStatsState.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Statistics/LifetimeStatsMigrationActor.h>
#include <Shared/Statistics/LifetimeStatsReviewEvidence.h>
#include <Shared/Statistics/LifetimeStatsStore.h>
#include <Shared/Statistics/LifetimeStatsStoreError.h>
#include <Shared/Statistics/StatsAggregates.h>

namespace OrvoKeyboard {

LifetimeStatsStore::LifetimeStatsStore(std::shared_ptr<ModelContainer> container,
                                       std::shared_ptr<CommonSettings::UserDefaults> reviewDefaults)
    : m_container(std::move(container))
    , m_reviewDefaults(std::move(reviewDefaults)) {}

LifetimeStatsStore::~LifetimeStatsStore() = default;

QCoro::Task<LifetimeStatsSnapshot> LifetimeStatsStore::prepare(std::optional<QString> lockURL) {
    const LifetimeStatsReviewEvidence evidence = LifetimeStatsReviewEvidence::read(*m_reviewDefaults);
    co_return co_await CommonKit::onWorkerThread([container = m_container, evidence, lockURL] {
        return LifetimeStatsMigrationActor(container).prepare(evidence, lockURL);
    });
}

LifetimeStatsSnapshot LifetimeStatsStore::verifyReadyAssumingLock() const {
    ModelContext context(m_container);
    const auto state = fetchState(context, LifetimeStatsState::totalsKey);
    if (!state)
        throw LifetimeStatsStoreError(LifetimeStatsStoreError::Code::migrationNotPrepared);
    state->schemaVersion = 1;
    state->apply(state->snapshot());
    if (context.hasChanges())
        context.save();
    return state->snapshot();
}

LifetimeStatsFoldResult LifetimeStatsStore::foldPendingMutationsWithResultAssumingLock() {
    ModelContext context(m_container);
    const auto state = fetchState(context, LifetimeStatsState::totalsKey);
    if (!state)
        throw LifetimeStatsStoreError(LifetimeStatsStoreError::Code::migrationNotPrepared);
    if (const auto folded = foldPendingMutations(context, *state))
        return {*folded, true};
    return {state->snapshot(), false};
}

void LifetimeStatsStore::insertMutationAssumingLock(const StatsAggregates& before,
                                                    const StatsAggregates& after, ModelContext& into) const {
    const LifetimeStatsDelta delta{
        after.totalRecordingTime - before.totalRecordingTime,
        after.totalWordCount - before.totalWordCount,
        after.totalTranscriptions - before.totalTranscriptions,
        after.dictationRecordingTime - before.dictationRecordingTime,
        after.dictationWordCount - before.dictationWordCount,
        after.dictationTranscriptions - before.dictationTranscriptions,
    };
    if (delta == LifetimeStatsDelta{})
        return;
    into.insert(std::make_shared<LifetimeStatsMutation>(QUuid::createUuid(), delta));
}

std::shared_ptr<LifetimeStatsState> LifetimeStatsStore::fetchState(ModelContext& context,
                                                                   const QString& key) {
    // One row per key and a handful at most: fetched whole and matched here.
    for (auto& state : context.fetch<LifetimeStatsState>()) {
        if (state->key == key)
            return state;
    }
    return nullptr;
}

std::optional<LifetimeStatsSnapshot> LifetimeStatsStore::foldPendingMutations(ModelContext& context,
                                                                              LifetimeStatsState& state) {
    const auto mutations = context.fetch<LifetimeStatsMutation>();
    if (mutations.empty())
        return std::nullopt;
    // Summed first and clamped once, so a negative change cancels a positive one whatever their order.
    LifetimeStatsDelta sum;
    for (const auto& mutation : mutations) {
        sum.totalRecordingTimeDelta += mutation->totalRecordingTimeDelta;
        sum.totalWordCountDelta += mutation->totalWordCountDelta;
        sum.totalTranscriptionsDelta += mutation->totalTranscriptionsDelta;
        sum.dictationRecordingTimeDelta += mutation->dictationRecordingTimeDelta;
        sum.dictationWordCountDelta += mutation->dictationWordCountDelta;
        sum.dictationTranscriptionsDelta += mutation->dictationTranscriptionsDelta;
    }
    LifetimeStatsSnapshot totals = state.snapshot();
    totals.totalRecordingTime += sum.totalRecordingTimeDelta;
    totals.totalWordCount += sum.totalWordCountDelta;
    totals.totalTranscriptions += sum.totalTranscriptionsDelta;
    totals.dictationRecordingTime += sum.dictationRecordingTimeDelta;
    totals.dictationWordCount += sum.dictationWordCountDelta;
    totals.dictationTranscriptions += sum.dictationTranscriptionsDelta;
    state.apply(totals);
    for (const auto& mutation : mutations)
        context.remove(mutation);
    context.save();
    return state.snapshot();
}

} // namespace OrvoKeyboard
