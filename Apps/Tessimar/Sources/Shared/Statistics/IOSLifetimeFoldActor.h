#pragma once

#include <Shared/Persistence/ModelContext.h>
#include <Shared/Statistics/IOSLifetimeFoldStep.h>

#include <memory>

namespace OrvoKeyboard {

// The staged fold's store work, with a context of its own on the container. Made for one step on a
// worker thread, then dropped.
class IOSLifetimeFoldActor {
public:
    explicit IOSLifetimeFoldActor(std::shared_ptr<ModelContainer> container);

    // Moves up to `batchLimit` pending changes (at least one) into the fold accumulator and deletes them,
    // in one save; with none pending, merges the accumulator into the totals row and deletes it. Throws
    // LifetimeStatsStoreError (migrationNotPrepared without the totals row when nothing is left;
    // injectedIOSFoldSaveFailure in place of the save when `injectSaveFailure` is set) and ModelStoreError;
    // after a failure every row is as it was.
    IOSLifetimeFoldStep advance(qint64 batchLimit, bool injectSaveFailure);

private:
    void save(bool injectSaveFailure);

    ModelContext m_context;
};

} // namespace OrvoKeyboard
