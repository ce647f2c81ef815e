#include <CommonKit/FileLock.h>
#include <CommonKit/LogKit.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Database/DatabaseFileError.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Database/LinuxDatabaseUpgradeCoordinator.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <optional>

namespace OrvoKeyboard {
namespace {

using namespace std::chrono_literals;

const CommonKit::LogCategory linuxDatabaseUpgradeCoordinatorLog{QStringLiteral("DatabaseUpgrade")};

// Prepares the folder and takes the lock; logs and rethrows what fails.
std::optional<CommonKit::FileLock> acquireLock(const QString& path, CommonKit::FileLock::Wait wait) {
    try {
        DatabaseMigrator::ensureParentDirectoryExists(path);
    } catch (const DatabaseFileError& error) {
        CommonKit::logError(QStringLiteral("Failed to prepare schema-upgrade lock: ") +
                                error.errorDescription(),
                            linuxDatabaseUpgradeCoordinatorLog);
        throw;
    }
    try {
        return CommonKit::FileLock::acquire(path, wait);
    } catch (const CommonKit::FileLockError& error) {
        CommonKit::logError((error.code() == CommonKit::FileLockError::Code::openFailed
                                 ? QStringLiteral("Failed to open schema-upgrade lock (errno=%1)")
                                 : QStringLiteral("Failed to acquire schema-upgrade lock (errno=%1)"))
                                .arg(error.systemError()),
                            linuxDatabaseUpgradeCoordinatorLog);
        throw;
    }
}

} // namespace

QString LinuxDatabaseUpgradeCoordinator::lockFilePath(const std::optional<QString>& lockPath) {
    return lockPath.value_or(QFileInfo(AppConfig::sharedDatabaseURL()).absolutePath() +
                             QStringLiteral("/schema-upgrade.lock"));
}

std::optional<CommonKit::FileLock>
LinuxDatabaseUpgradeCoordinator::tryLock(const std::optional<QString>& lockPath) {
    return acquireLock(lockFilePath(lockPath), CommonKit::FileLock::Wait::nonBlocking);
}

bool LinuxDatabaseUpgradeCoordinator::coordinateFirstOpen(
    LinuxDatabaseUpgradeRole role, const std::shared_ptr<CommonSettings::UserDefaults>& defaults,
    const std::optional<QString>& lockPath, const std::function<bool()>& stopExistingHelper,
    const std::function<bool()>& open) {
    std::optional<CommonKit::FileLock> lock;
    try {
        lock = acquireLock(lockFilePath(lockPath), CommonKit::FileLock::Wait::blocking);
    } catch (const CommonKit::Error&) {
        return false;
    }
    return coordinateFirstOpen(role, defaults, std::move(*lock), stopExistingHelper, open);
}

bool LinuxDatabaseUpgradeCoordinator::coordinateFirstOpen(
    LinuxDatabaseUpgradeRole role, const std::shared_ptr<CommonSettings::UserDefaults>& defaults,
    CommonKit::FileLock heldLock, const std::function<bool()>& stopExistingHelper,
    const std::function<bool()>& open) {
    const CommonKit::FileLock lock = std::move(heldLock);
    // Read afresh: the other program may have just written the marker, and a copy kept since an earlier
    // read (one that failed, say) would not show it.
    defaults->synchronize();
    const bool upgradePending = defaults->integer(upgradeMarkerKey) < upgradedMarker;
    if (upgradePending && role == LinuxDatabaseUpgradeRole::mainApplication && !stopExistingHelper()) {
        CommonKit::logError(QStringLiteral("Schema upgrade aborted because the existing Helper did not stop"),
                            linuxDatabaseUpgradeCoordinatorLog);
        return false;
    }
    if (!open()) {
        CommonKit::logError(upgradePending
                                ? QStringLiteral("Schema upgrade open failed; marker remains unset")
                                : QStringLiteral("Database open failed while holding schema lock"),
                            linuxDatabaseUpgradeCoordinatorLog);
        return false;
    }
    if (upgradePending) {
        defaults->set(upgradedMarker, upgradeMarkerKey);
        defaults->synchronize();
        CommonKit::logInfo(QStringLiteral("Schema upgrade marker advanced to v%1").arg(upgradedMarker),
                           linuxDatabaseUpgradeCoordinatorLog);
    }
    return true;
}

std::shared_ptr<ModelContainer> LinuxDatabaseUpgradeCoordinator::firstOpenSequence() {
    for (const DatabaseMigrator::Migration& migration : DatabaseMigrator::standardFileMigrations())
        DatabaseMigrator::migrate(migration);
    auto container = DatabaseMigrator::createModelContainer();
    if (container)
        DatabaseMigrator::runSchemaMigrations(container, AppConfig::sharedDatabaseURL());
    return container;
}

std::shared_ptr<ModelContainer>
LinuxDatabaseUpgradeCoordinator::openSharedStore(LinuxDatabaseUpgradeRole role) {
    std::shared_ptr<ModelContainer> container;
    const auto stop = role == LinuxDatabaseUpgradeRole::mainApplication
                          ? std::function<bool()>(stopRunningHelper)
                          : std::function<bool()>([] { return true; });
    coordinateFirstOpen(role, AppConfig::sharedDefaults(), std::nullopt, stop, [&container] {
        container = firstOpenSequence();
        return container != nullptr;
    });
    return container;
}

bool LinuxDatabaseUpgradeCoordinator::stopRunningHelper() {
    return stopHelpers(RunningHelperProcesses());
}

bool LinuxDatabaseUpgradeCoordinator::stopHelpers(const RunningHelperProcesses& helpers) {
    using Processes = std::vector<std::shared_ptr<ProcessHandle>>;
    const auto allEnded = [](const Processes& processes, std::chrono::milliseconds timeout) {
        const QDeadlineTimer deadline(timeout);
        while (true) {
            if (std::all_of(processes.begin(), processes.end(),
                            [](const auto& process) { return process->hasExited(); }))
                return true;
            if (deadline.hasExpired())
                return false;
            QThread::msleep(50);
        }
    };
    const Processes running = helpers.list();
    if (running.empty())
        return true;
    for (const auto& process : running)
        process->signal(SIGTERM);
    if (allEnded(running, 2s))
        return helpers.list().empty();
    const Processes remaining = helpers.list();
    for (const auto& process : remaining)
        process->signal(SIGKILL);
    allEnded(remaining, 1s);
    return helpers.list().empty();
}

} // namespace OrvoKeyboard
