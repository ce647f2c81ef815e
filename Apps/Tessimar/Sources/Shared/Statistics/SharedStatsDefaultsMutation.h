#pragma once

namespace CommonSettings {
class UserDefaults;
}

namespace OrvoKeyboard {

struct StatsAggregates;

// Changes of the usage counters in the shared settings; called only inside a statistics transaction.
namespace SharedStatsDefaultsMutation {

// Replaces the contribution `before` by `after` in the stored counters (never below zero), rewrites both
// time-saved counters and raises the revision, all in one write of the file. Writes nothing and returns
// false when the two are equal.
bool replaceContributions(CommonSettings::UserDefaults& defaults, const StatsAggregates& before,
                          const StatsAggregates& after);

// Rewrites both time-saved counters from the stored word counts.
void normalizeDerivedValues(CommonSettings::UserDefaults& defaults);

} // namespace SharedStatsDefaultsMutation
} // namespace OrvoKeyboard
