#pragma once

#include <Shared/Statistics/LifetimeStatsDelta.h>
#include <Shared/Statistics/LifetimeStatsSnapshot.h>
#include <Shared/Statistics/ReviewLifetimeSnapshotV2.h>
#include <Shared/Statistics/StatsAggregates.h>

namespace OrvoKeyboard {

// The arithmetic of the staged baseline.
struct IOSLifetimeStatsReducer {
    // The first totals from the history `currentHistory`, the frozen review figures `frozenReview` and the
    // changes `stagedDelta` staged before the baseline (already part of the history): for time, words and
    // transcriptions, the dictation part is the larger of the review figure and the history's dictation
    // part without the staged changes; the rest of the history is added, then the staged changes on top.
    // Sanitised.
    static LifetimeStatsSnapshot baseline(const StatsAggregates& currentHistory,
                                          const ReviewLifetimeSnapshotV2& frozenReview,
                                          const LifetimeStatsDelta& stagedDelta);
};

} // namespace OrvoKeyboard
