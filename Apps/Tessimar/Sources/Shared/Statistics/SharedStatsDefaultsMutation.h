#pragma once

#include <functional>

namespace CommonSettings {
class UserDefaults;
}

namespace OrvoKeyboard {

struct StatsAggregates;

// Changes of the usage counters in the shared settings; called only inside a statistics transaction.
namespace SharedStatsDefaultsMutation {

// Replaces the contribution `before` by `after` in the stored counters (never below zero), rewrites both
// time-saved counters and raises the revision, all in one write of the file, which is prepared while
// `save` (the store's save of the same change) runs: the counters change only once it returned, and stay
// as they were when it throws (passed on). Writes nothing and returns false when the two are equal.
bool replaceContributions(CommonSettings::UserDefaults& defaults, const StatsAggregates& before,
                          const StatsAggregates& after, const std::function<void()>& save);

// Rewrites both time-saved counters from the stored word counts.
void normalizeDerivedValues(CommonSettings::UserDefaults& defaults);

} // namespace SharedStatsDefaultsMutation
} // namespace OrvoKeyboard
