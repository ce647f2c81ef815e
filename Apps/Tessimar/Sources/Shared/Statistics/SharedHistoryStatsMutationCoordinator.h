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

class LifetimeStatsStore;
class ModelContainer;
class ModelContext;
struct TranscriptionRecord;

// The helper's commit of changed history records: under the statistics lock, with the shared defaults
// re-read before and after, it saves the records through `save` together with their effect on the usage
// counters and on the lifetime totals, so that a dictation counts exactly once in both.
// For now the records' effect is not computed: the commit takes the lock, runs the save and reports the
// counters unchanged; a deferred fold is still reported as due, so callers already fold at the right time.
class SharedHistoryStatsMutationCoordinator {
public:
    // immediate folds the pending lifetime changes inside the commit; deferred leaves them to the caller.
    enum class LifetimeFoldStrategy { immediate, deferred };

    struct Result {
        // The counters in the shared defaults changed.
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

    // With the lifetime totals of `lifetimeStore`, whose pending change goes into `modelContext` and is
    // saved by `save` with the records. Throws the lock's, the store's and the save's errors after rolling
    // `modelContext` back. A failed immediate fold keeps the commit and reports the fold as pending.
    static Result commit(CommonSettings::UserDefaults& defaults, const std::optional<QString>& lockURL,
                         const std::shared_ptr<ModelContainer>& container, ModelContext& modelContext,
                         const std::vector<std::shared_ptr<TranscriptionRecord>>& mutatedRecords,
                         LifetimeStatsStore& lifetimeStore, LifetimeFoldStrategy lifetimeFoldStrategy,
                         const Save& save);
};

} // namespace OrvoKeyboard
