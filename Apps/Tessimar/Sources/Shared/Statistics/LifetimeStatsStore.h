#pragma once

#include <Shared/Statistics/IOSLifetimeStartupState.h>
#include <Shared/Statistics/LifetimeStatsDelta.h>
#include <Shared/Statistics/LifetimeStatsFoldResult.h>

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace CommonSettings {
class UserDefaults;
}

namespace OrvoKeyboard {

class ModelContainer;
class ModelContext;
struct LifetimeStatsMutation;
struct LifetimeStatsState;
struct StatsAggregates;

// The lifetime totals that deleting history never lowers: one totals row beside the history, and the
// pending changes the helper's commits leave for a later fold. Every operation runs under the statistics
// lock: prepare() takes it, the "AssumingLock" operations rely on the caller holding it and never take it.
// Each program keeps one store, shared by reference.
class LifetimeStatsStore {
public:
    // `reviewDefaults` holds the review prompt's evidence that seeds the first totals.
    LifetimeStatsStore(std::shared_ptr<ModelContainer> container,
                       std::shared_ptr<CommonSettings::UserDefaults> reviewDefaults);
    virtual ~LifetimeStatsStore();
    LifetimeStatsStore(const LifetimeStatsStore&) = delete;
    LifetimeStatsStore& operator=(const LifetimeStatsStore&) = delete;

    const std::shared_ptr<ModelContainer>& container() const { return m_container; }

    // Creates the totals row from the history and the review evidence the first time, normalises it
    // afterwards, and folds every pending change; returns the totals. Reads the evidence on the calling
    // thread, then waits for the lock (`lockURL`, or the default lock) on a worker thread. Throws
    // SharedStatsMutationError and ModelStoreError.
    QCoro::Task<LifetimeStatsSnapshot> prepare(std::optional<QString> lockURL = std::nullopt);

    // The totals of the existing row, normalised and saved when that changed them. Throws
    // LifetimeStatsStoreError (migrationNotPrepared, creating nothing) and ModelStoreError.
    LifetimeStatsSnapshot verifyReadyAssumingLock() const;

    // Folds every pending change into the totals in one save. Throws LifetimeStatsStoreError
    // (migrationNotPrepared) and ModelStoreError; after a failure the changes stay pending.
    virtual LifetimeStatsFoldResult foldPendingMutationsWithResultAssumingLock();

    // Inserts the pending change `after` minus `before` into `into`, which the caller saves with the
    // history change; nothing when the two are equal.
    void insertMutationAssumingLock(const StatsAggregates& before, const StatsAggregates& after,
                                    ModelContext& into) const;

    // The staged policy, which no desktop program selects: the review record, the frozen review figures
    // and the changes staged before the baseline live in rows of their own until the baseline is
    // committed (IOSLifetimeStatsKeys). None of these take the lock.
    //
    // Creates the staged rows that are missing in `in` and raises the review row to the review evidence;
    // the seed and the pre-baseline accumulator only while there is no totals row. Throws ModelStoreError
    // after rolling `in` back.
    IOSLifetimeStartupState initializeIOSStaging(ModelContext& in) const;
    // The staged rows in `in`. Throws LifetimeStatsStoreError (migrationNotPrepared without a review row,
    // or without the totals row and a seed or accumulator) and ModelStoreError.
    IOSLifetimeStagingHandles loadIOSStagingHandles(ModelContext& in) const;
    // The sums of the whole history, on a worker thread of the pool; writes nothing. Throws
    // ModelStoreError.
    QCoro::Task<StatsAggregates> scanIOSHistory() const;
    // Creates the totals row from `currentHistory` (a scan), the seed and the pre-baseline accumulator,
    // and deletes the last two, in one save of `in`; with a totals row already there, its totals and
    // nothing changed. Throws LifetimeStatsStoreError (migrationNotPrepared without the seed or the
    // accumulator) and ModelStoreError after rolling `in` back.
    LifetimeStatsSnapshot commitIOSBaseline(const StatsAggregates& currentHistory, ModelContext& in) const;

    // The row under `key` in `context`, or none.
    static std::shared_ptr<LifetimeStatsState> fetchState(ModelContext& context, const QString& key);
    // Adds every pending change in `context` to `state` and deletes them, saving once; the new totals, or
    // none when nothing was pending (nothing is saved then). Throws ModelStoreError.
    static std::optional<LifetimeStatsSnapshot> foldPendingMutations(ModelContext& context,
                                                                     LifetimeStatsState& state);
    // The changes summed field by field, in the order given.
    static LifetimeStatsDelta
    sumOfDeltas(const std::vector<std::shared_ptr<LifetimeStatsMutation>>& mutations);

private:
    std::shared_ptr<ModelContainer> m_container;
    std::shared_ptr<CommonSettings::UserDefaults> m_reviewDefaults;
};

} // namespace OrvoKeyboard
