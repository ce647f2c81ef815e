#pragma once

#include <Shared/Persistence/ModelContext.h>
#include <Shared/Statistics/StatsAggregates.h>

#include <memory>

namespace OrvoKeyboard {

// The staged baseline's history scan, with a context of its own on the container. Made for one scan on a
// worker thread, then dropped; it writes nothing and takes no lock.
class IOSLifetimeBaselineScanner {
public:
    explicit IOSLifetimeBaselineScanner(std::shared_ptr<ModelContainer> container);

    // The sums of every record without a status. Throws ModelStoreError.
    StatsAggregates scan();

private:
    ModelContext m_context;
};

} // namespace OrvoKeyboard
