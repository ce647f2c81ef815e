#pragma once

#include <Shared/Persistence/ModelContext.h>
#include <Shared/Statistics/LifetimeStatsSnapshot.h>

#include <QString>

#include <memory>
#include <optional>

namespace OrvoKeyboard {

struct LifetimeStatsReviewEvidence;
struct LifetimeStatsState;

// One preparation of the lifetime totals on a worker thread, with a context of its own on the container;
// made for each preparation and dropped afterwards.
class LifetimeStatsMigrationActor {
public:
    explicit LifetimeStatsMigrationActor(std::shared_ptr<ModelContainer> container);

    // Under the statistics lock (`lockURL`, or the default lock): creates the totals row from the history
    // and `reviewEvidence` when there is none, else normalises it, then folds every pending change.
    // Throws SharedStatsMutationError and ModelStoreError.
    LifetimeStatsSnapshot prepare(const LifetimeStatsReviewEvidence& reviewEvidence,
                                  const std::optional<QString>& lockURL);

private:
    std::shared_ptr<LifetimeStatsState> fetchState();
    LifetimeStatsSnapshot foldPendingMutations(LifetimeStatsState& state);

    ModelContext m_context;
};

} // namespace OrvoKeyboard
