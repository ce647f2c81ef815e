#pragma once

#include <Shared/Statistics/IOSLifetimeStagingHandles.h>
#include <Shared/Statistics/LifetimeStatsSnapshot.h>

#include <optional>

namespace OrvoKeyboard {

// What the staged rows looked like when they were set up.
struct IOSLifetimeStartupState {
    IOSLifetimeStagingHandles handles;
    // The totals of the row "lifetime-stats" when the baseline exists.
    std::optional<LifetimeStatsSnapshot> singletonSnapshot;
    // Pending changes or a fold accumulator are left over, so a fold must run.
    bool requiresFoldRecovery = false;
};

} // namespace OrvoKeyboard
