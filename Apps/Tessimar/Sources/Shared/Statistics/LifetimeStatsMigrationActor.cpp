#include <Shared/Statistics/LifetimeStatsMigrationActor.h>
#include <Shared/Statistics/SharedStatsMutationCoordinator.h>

namespace OrvoKeyboard {

QCoro::Task<> LifetimeStatsMigrationActor::prepare(std::optional<QString> lockURL) {
    SharedStatsMutationCoordinator::performFileLocked(lockURL, [] {});
    co_return;
}

} // namespace OrvoKeyboard
