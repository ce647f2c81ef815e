#include <CommonKit/LogKit.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Statistics/LifetimeStatsPolicy.h>
#include <Shared/Statistics/LifetimeStatsStore.h>
#include <Shared/Statistics/SharedHistoryStatsMutationCoordinator.h>
#include <Shared/Statistics/SharedStatsDefaultsMutation.h>
#include <Shared/Statistics/SharedStatsMutationCoordinator.h>
#include <Shared/Statistics/StatsAggregates.h>

#include <QHash>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory sharedHistoryStatsMutationCoordinatorLog{QStringLiteral("Stats")};

// The records by identifier, a later entry replacing an earlier one, in order of first appearance.
struct CollectedRecords {
    QList<QUuid> ids;
    std::vector<std::shared_ptr<TranscriptionRecord>> records;

    explicit CollectedRecords(const std::vector<std::shared_ptr<TranscriptionRecord>>& mutated) {
        QHash<QUuid, size_t> positions;
        for (const auto& record : mutated) {
            const auto found = positions.constFind(record->id);
            if (found != positions.cend()) {
                records[*found] = record;
                continue;
            }
            positions.insert(record->id, records.size());
            ids.append(record->id);
            records.push_back(record);
        }
    }
};

} // namespace

bool SharedHistoryStatsMutationCoordinator::commit(
    CommonSettings::UserDefaults& defaults, const std::optional<QString>& lockURL,
    const std::shared_ptr<ModelContainer>& container,
    const std::vector<std::shared_ptr<TranscriptionRecord>>& mutatedRecords, const Save& save) {
    const CollectedRecords collected(mutatedRecords);
    return SharedStatsMutationCoordinator::performThrowing(defaults, lockURL, [&] {
        const StatsAggregates before = StatsAggregates::compute(collected.ids, container);
        const StatsAggregates after = StatsAggregates::compute(collected.records);
        return SharedStatsDefaultsMutation::replaceContributions(defaults, before, after, save);
    });
}

SharedHistoryStatsMutationCoordinator::Result SharedHistoryStatsMutationCoordinator::commit(
    CommonSettings::UserDefaults& defaults, const std::optional<QString>& lockURL,
    const std::shared_ptr<ModelContainer>& container, ModelContext& modelContext,
    const std::vector<std::shared_ptr<TranscriptionRecord>>& mutatedRecords,
    const LifetimeStatsPolicy& lifetimePolicy, LifetimeFoldStrategy lifetimeFoldStrategy, const Save& save) {
    const CollectedRecords collected(mutatedRecords);
    LifetimeStatsStore* const store = lifetimePolicy.store();
    try {
        return SharedStatsMutationCoordinator::performThrowing(defaults, lockURL, [&] {
            const StatsAggregates before = StatsAggregates::compute(collected.ids, container);
            const StatsAggregates after = StatsAggregates::compute(collected.records);
            if (store) {
                store->verifyReadyAssumingLock();
                store->insertMutationAssumingLock(before, after, modelContext);
            }
            Result result;
            result.statsChanged =
                SharedStatsDefaultsMutation::replaceContributions(defaults, before, after, save);
            if (!store)
                return result;
            if (lifetimeFoldStrategy == LifetimeFoldStrategy::deferred) {
                result.lifetimeFoldPending = true;
                return result;
            }
            try {
                const LifetimeStatsFoldResult fold = store->foldPendingMutationsWithResultAssumingLock();
                result.lifetimeSnapshot = fold.snapshot;
                result.lifetimeFolded = fold.folded;
            } catch (const std::exception& error) {
                CommonKit::logError(
                    QStringLiteral("Lifetime stats fold deferred after committed History mutation: ") +
                        QString::fromUtf8(error.what()),
                    sharedHistoryStatsMutationCoordinatorLog);
                result.lifetimeFoldPending = true;
            }
            return result;
        });
    } catch (...) {
        modelContext.rollback();
        throw;
    }
}

} // namespace OrvoKeyboard
