#pragma once

#include <Shared/Statistics/LifetimeStatsFoldResult.h>

namespace OrvoKeyboard {

// The lifetime totals that deleting history never lowers, kept beside the history and changed only under
// the statistics lock (hence "AssumingLock"). For now it keeps no totals of its own: it is always ready and
// its fold finds nothing pending, so the totals read as zero until the statistics service keeps them.
class LifetimeStatsStore {
public:
    LifetimeStatsStore() = default;
    virtual ~LifetimeStatsStore() = default;
    LifetimeStatsStore(const LifetimeStatsStore&) = delete;
    LifetimeStatsStore& operator=(const LifetimeStatsStore&) = delete;

    // Throws LifetimeStatsStoreError when the totals row has not been prepared; for now it always is.
    void verifyReadyAssumingLock() const {}

    // Folds every pending change into the totals; throws when the store cannot be read or written.
    virtual LifetimeStatsFoldResult foldPendingMutationsWithResultAssumingLock() { return {}; }
};

} // namespace OrvoKeyboard
