#pragma once

#include <Shared/Statistics/LifetimeStatsSnapshot.h>

namespace OrvoKeyboard {

// The lifetime totals after a fold of the pending changes, and whether the fold changed them.
struct LifetimeStatsFoldResult {
    LifetimeStatsSnapshot snapshot;
    bool folded = false;
};

} // namespace OrvoKeyboard
