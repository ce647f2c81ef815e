#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Statistics/OrvoEchoUsageStore.h>

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace TessimarCore {
class RecordingHistoryManager;
}

namespace OrvoKeyboard {

// What the statistics service is built from.
struct StatsServiceConfiguration {
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;
    using Now = std::function<QDateTime()>;

    // The shared suite, where every statistics key lives.
    std::shared_ptr<CommonSettings::UserDefaults> defaults;
    // The program's own settings, which hold "statsMigratedFromUsageStats" alone.
    std::shared_ptr<CommonSettings::UserDefaults> standardDefaults;
    QString statsChangedNotificationName;
    // The statistics lock; none selects "stats-mutation.lock" beside the shared database.
    std::optional<QString> statsLockURL;
    // Pauses between preparation attempts; one retry per entry.
    QList<std::chrono::milliseconds> lifetimeStatsRecoveryDelays;
    // Pauses between attempts of the staged fold.
    QList<std::chrono::milliseconds> iosLifetimeFoldRetryDelays;
    // Default: CommonKit::sleepFor.
    Sleep sleep;
    // The wall clock of "stats.lastRecalculateDate". Default: the current UTC time.
    Now now;
    // Where deleted records' recordings are removed. Default: RecordingHistoryManager::shared().
    TessimarCore::RecordingHistoryManager* recordings = nullptr;
    // Awaited on the main thread after each aggregation (a recalculation's, or the staged baseline's
    // history scan), before its commit; tests let another writer in there.
    std::function<QCoro::Task<>()> afterAggregation;
    // Awaited on the main thread after each step of the staged fold; tests make requests there.
    std::function<QCoro::Task<>()> afterIOSFoldStep;
    // The clock and the pauses of the echo-usage lock's attempts.
    OrvoEchoUsageStore::LockClock orvoEchoUsageLockClock = OrvoEchoUsageStore::LockClock::system();
};

} // namespace OrvoKeyboard
