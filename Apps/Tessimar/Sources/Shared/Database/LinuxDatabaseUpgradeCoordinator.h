#pragma once

#include <CommonKit/FileLock.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/InterProcess/RunningHelperProcesses.h>
#include <Shared/Persistence/ModelContainer.h>

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboard {

// Which program runs the first open: the main program may stop a running helper, the helper never stops
// anything.
enum class LinuxDatabaseUpgradeRole { mainApplication, helperApplication };

// Makes each program's first open of the store exclusive across processes with "schema-upgrade.lock",
// and enforces the upgrade rule: while the shared upgrade marker is below 2, the main program stops a
// running helper before it opens the store, and does not open it when the helper will not stop. The first
// successful open advances the marker to 2. No instances; everything blocks the calling thread, except a
// caller that takes the lock itself without waiting (tryLock) and hands it over.
class LinuxDatabaseUpgradeCoordinator {
public:
    LinuxDatabaseUpgradeCoordinator() = delete;

    static inline const QString upgradeMarkerKey = QStringLiteral("database.macLifetimeStatsSchemaVersion");
    static constexpr qint64 upgradedMarker = 2;

    // Runs `open` holding the lock; false when it was not run, or when it reported no result.
    static bool coordinateFirstOpen(LinuxDatabaseUpgradeRole role,
                                    const std::shared_ptr<CommonSettings::UserDefaults>& defaults,
                                    const std::optional<QString>& lockPath,
                                    const std::function<bool()>& stopExistingHelper,
                                    const std::function<bool()>& open);
    // The same with the lock already held (from tryLock); it is released before this returns.
    static bool coordinateFirstOpen(LinuxDatabaseUpgradeRole role,
                                    const std::shared_ptr<CommonSettings::UserDefaults>& defaults,
                                    CommonKit::FileLock heldLock,
                                    const std::function<bool()>& stopExistingHelper,
                                    const std::function<bool()>& open);

    // "schema-upgrade.lock" beside the store file, unless `lockPath` names another.
    static QString lockFilePath(const std::optional<QString>& lockPath = std::nullopt);
    // Takes the lock without waiting: the held lock, or nothing while another process holds it. When the
    // folder, the file or the lock fails the cause is logged and FileLockError or DatabaseFileError thrown.
    static std::optional<CommonKit::FileLock> tryLock(const std::optional<QString>& lockPath = std::nullopt);

    // The same, for an open that produces a value; nothing when the store was not opened.
    template <typename T>
    static std::optional<T> coordinateFirstOpen(LinuxDatabaseUpgradeRole role,
                                                const std::shared_ptr<CommonSettings::UserDefaults>& defaults,
                                                const std::optional<QString>& lockPath,
                                                const std::function<bool()>& stopExistingHelper,
                                                const std::function<std::optional<T>()>& open) {
        std::optional<T> result;
        coordinateFirstOpen(role, defaults, lockPath, stopExistingHelper, [&] {
            result = open();
            return result.has_value();
        });
        return result;
    }

    // The legacy move, the container open with recovery, and the schema migrations; the container, or
    // nothing when the store must not be touched.
    static std::shared_ptr<ModelContainer> firstOpenSequence();

    // The whole first open as each program runs it at start-up, with the shared defaults and the
    // standard lock.
    static std::shared_ptr<ModelContainer> openSharedStore(LinuxDatabaseUpgradeRole role);

    // Asks every running helper process (RunningHelperProcesses) to quit, waits up to 2 s for them to end,
    // then forces those still running and waits 1 s more; true when none runs any longer. Polls every 50 ms.
    static bool stopRunningHelper();
    static bool stopHelpers(const RunningHelperProcesses& helpers);
};

} // namespace OrvoKeyboard
