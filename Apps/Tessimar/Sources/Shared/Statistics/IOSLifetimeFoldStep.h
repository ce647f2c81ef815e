#pragma once

#include <Shared/Statistics/LifetimeStatsSnapshot.h>

namespace OrvoKeyboard {

// One step of the staged fold: a batch of pending changes moved into the fold accumulator (more may
// remain), or no change was pending and `snapshot` holds the totals after the accumulator was merged.
struct IOSLifetimeFoldStep {
    enum class Kind { batchFolded, completed };

    Kind kind = Kind::batchFolded;
    LifetimeStatsSnapshot snapshot;

    static IOSLifetimeFoldStep batchFolded() { return {Kind::batchFolded, {}}; }
    static IOSLifetimeFoldStep completed(const LifetimeStatsSnapshot& totals) {
        return {Kind::completed, totals};
    }
};

} // namespace OrvoKeyboard
