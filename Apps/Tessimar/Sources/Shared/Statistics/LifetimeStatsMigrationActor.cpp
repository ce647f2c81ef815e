#include <Shared/Models/LifetimeStatsState.h>
#include <Shared/Statistics/LifetimeStatsMigrationActor.h>
#include <Shared/Statistics/LifetimeStatsReviewEvidence.h>
#include <Shared/Statistics/LifetimeStatsStore.h>
#include <Shared/Statistics/SharedStatsMutationCoordinator.h>
#include <Shared/Statistics/StatsAggregates.h>

#include <algorithm>
#include <cmath>

namespace OrvoKeyboard {
namespace {

double cleanSeconds(double seconds) {
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

// The dictation part never falls below the history or the review evidence; the rest comes from history.
LifetimeStatsSnapshot seed(const StatsAggregates& history, const LifetimeStatsReviewEvidence& evidence) {
    LifetimeStatsSnapshot totals;
    totals.dictationTranscriptions = std::max(history.dictationTranscriptions, evidence.count);
    totals.dictationWordCount = std::max(history.dictationWordCount, evidence.words);
    totals.dictationRecordingTime = std::max(evidence.time, cleanSeconds(history.dictationRecordingTime));
    totals.totalTranscriptions =
        totals.dictationTranscriptions +
        std::max<qint64>(history.totalTranscriptions - history.dictationTranscriptions, 0);
    totals.totalWordCount =
        totals.dictationWordCount + std::max<qint64>(history.totalWordCount - history.dictationWordCount, 0);
    totals.totalRecordingTime = totals.dictationRecordingTime +
                                cleanSeconds(history.totalRecordingTime - history.dictationRecordingTime);
    return totals.sanitized();
}

} // namespace

LifetimeStatsMigrationActor::LifetimeStatsMigrationActor(std::shared_ptr<ModelContainer> container)
    : m_context(std::move(container)) {}

LifetimeStatsSnapshot LifetimeStatsMigrationActor::prepare(const LifetimeStatsReviewEvidence& reviewEvidence,
                                                           const std::optional<QString>& lockURL) {
    return SharedStatsMutationCoordinator::performFileLocked(lockURL, [&] {
        std::shared_ptr<LifetimeStatsState> state = fetchState();
        if (state) {
            // Rewrites stored values that are out of range in their sanitised form.
            state->schemaVersion = 1;
            state->apply(state->snapshot());
        } else {
            // History is scanned only when the row is created.
            state = std::make_shared<LifetimeStatsState>(
                LifetimeStatsState::totalsKey, 1, seed(StatsAggregates::compute(m_context), reviewEvidence));
            m_context.insert(state);
        }
        if (m_context.hasChanges())
            m_context.save();
        return foldPendingMutations(*state);
    });
}

std::shared_ptr<LifetimeStatsState> LifetimeStatsMigrationActor::fetchState() {
    return LifetimeStatsStore::fetchState(m_context, LifetimeStatsState::totalsKey);
}

LifetimeStatsSnapshot LifetimeStatsMigrationActor::foldPendingMutations(LifetimeStatsState& state) {
    return LifetimeStatsStore::foldPendingMutations(m_context, state).value_or(state.snapshot());
}

} // namespace OrvoKeyboard
