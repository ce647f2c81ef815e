#pragma once

#include <Shared/Persistence/ModelContext.h>
#include <Shared/Statistics/StatsAggregates.h>

#include <memory>
#include <optional>

namespace OrvoKeyboard {

// The statistics service's whole-history work, with a context of its own on the container. Made and used
// on one worker thread, then dropped; failures are logged and give no result.
class StatsMaintenanceActor {
public:
    explicit StatsMaintenanceActor(std::shared_ptr<ModelContainer> container);

    // The sums of every record without a status.
    std::optional<StatsAggregates> computeAggregates();

    // Stored durations brought into 0...599 s: a value that is not finite or below 0 becomes none, one
    // more than 0.001 s outside the range is limited. True when records were changed and saved, false
    // when none needed it (nothing saved or logged).
    std::optional<bool> clampStoredRecordDurations();

private:
    ModelContext m_context;
};

} // namespace OrvoKeyboard
