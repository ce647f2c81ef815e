#pragma once

#include <Shared/Statistics/LifetimeStatsSnapshot.h>

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace CommonSettings {
class UserDefaults;
}

namespace OrvoKeyboard {

class LifetimeStatsPolicy;
class ModelContainer;
class ModelContext;
struct TranscriptionRecord;

// The helper's commit of changed history records: under the statistics lock, with the shared settings
// re-read before and after, it saves the records through `save` and adjusts the usage counters by their
// change in contribution (their saved versions against the new ones), and with lifetime totals records
// the same change as a pending lifetime delta saved with them, so that a record counts exactly once.
// Both forms block the calling thread while they wait for the lock: the caller's context is saved inside,
// and a change made to it during an asynchronous wait would be saved uncounted.
class SharedHistoryStatsMutationCoordinator {
public:
    // immediate folds the pending lifetime changes inside the commit; deferred leaves them to the caller.
    enum class LifetimeFoldStrategy { immediate, deferred };

    struct Result {
        // The counters in the shared settings changed.
        bool statsChanged = false;
        // The lifetime totals after an immediate fold.
        std::optional<LifetimeStatsSnapshot> lifetimeSnapshot;
        // That fold folded at least one pending change.
        bool lifetimeFolded = false;
        // Pending lifetime changes remain that the caller must have folded later.
        bool lifetimeFoldPending = false;
    };

    using Save = std::function<void()>;

    // Without lifetime totals. Returns whether the counters changed; throws the lock's and the save's
    // errors and leaves the caller's context as it is.
    static bool commit(CommonSettings::UserDefaults& defaults, const std::optional<QString>& lockURL,
                       const std::shared_ptr<ModelContainer>& container,
                       const std::vector<std::shared_ptr<TranscriptionRecord>>& mutatedRecords,
                       const Save& save);

    // With the lifetime totals of `lifetimePolicy`: the store must be ready, and the pending change goes
    // into `modelContext`, which `save` saves with the records. Throws the lock's, the store's and the
    // save's errors after rolling `modelContext` back; the counters are then unchanged. A failed immediate
    // fold keeps the commit and reports the fold as pending.
    static Result commit(CommonSettings::UserDefaults& defaults, const std::optional<QString>& lockURL,
                         const std::shared_ptr<ModelContainer>& container, ModelContext& modelContext,
                         const std::vector<std::shared_ptr<TranscriptionRecord>>& mutatedRecords,
                         const LifetimeStatsPolicy& lifetimePolicy, LifetimeFoldStrategy lifetimeFoldStrategy,
                         const Save& save);
};

} // namespace OrvoKeyboard
