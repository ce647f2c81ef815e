#include <CommonKit/LogKit.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Statistics/LifetimeStatsStore.h>
#include <Shared/Statistics/SharedHistoryStatsMutationCoordinator.h>
#include <Shared/Statistics/SharedStatsMutationCoordinator.h>

namespace OrvoKeyboard {

namespace {
const CommonKit::LogCategory category{QStringLiteral("Stats")};
}

bool SharedHistoryStatsMutationCoordinator::commit(
    CommonSettings::UserDefaults& defaults, const std::optional<QString>& lockURL,
    const std::shared_ptr<ModelContainer>& /*container*/,
    const std::vector<std::shared_ptr<TranscriptionRecord>>& /*mutatedRecords*/, const Save& save) {
    return SharedStatsMutationCoordinator::performThrowing(defaults, lockURL, [&save] {
        save();
        return false;
    });
}

SharedHistoryStatsMutationCoordinator::Result SharedHistoryStatsMutationCoordinator::commit(
    CommonSettings::UserDefaults& defaults, const std::optional<QString>& lockURL,
    const std::shared_ptr<ModelContainer>& /*container*/, ModelContext& modelContext,
    const std::vector<std::shared_ptr<TranscriptionRecord>>& /*mutatedRecords*/,
    LifetimeStatsStore& lifetimeStore, LifetimeFoldStrategy lifetimeFoldStrategy, const Save& save) {
    try {
        return SharedStatsMutationCoordinator::performThrowing(defaults, lockURL, [&] {
            lifetimeStore.verifyReadyAssumingLock();
            save();
            Result result;
            if (lifetimeFoldStrategy == LifetimeFoldStrategy::deferred) {
                result.lifetimeFoldPending = true;
                return result;
            }
            try {
                const LifetimeStatsFoldResult fold =
                    lifetimeStore.foldPendingMutationsWithResultAssumingLock();
                result.lifetimeSnapshot = fold.snapshot;
                result.lifetimeFolded = fold.folded;
            } catch (const std::exception& error) {
                CommonKit::logError(
                    QStringLiteral("Lifetime stats fold deferred after committed History mutation: ") +
                        QString::fromUtf8(error.what()),
                    category);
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
