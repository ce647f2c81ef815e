#include <CommonKit/LogKit.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Services/RetentionCleanupService.h>
#include <Shared/Services/RetentionScanActor.h>
#include <Shared/Statistics/StatsService.h>
#include <TessimarCore/Models/HistoryRetentionOption.h>

#include <QPointer>

#include <cmath>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory retentionCleanupServiceLog{QStringLiteral("RetentionCleanup")};

using TessimarCore::HistoryRetentionOption;

const QString cleanupOptionKey = QString::fromLatin1(HistoryRetentionOption::userDefaultsKey);

// The clean-up that runs; only read and written on the main thread.
std::optional<CommonKit::TaskHandle>& inFlightTask() {
    static std::optional<CommonKit::TaskHandle> task;
    return task;
}

QDateTime cleanupCutoff(const QDateTime& now, double interval) {
    return now.addMSecs(-qint64(std::llround(interval * 1000)));
}

// Waits until neither a lifetime preparation nor a maintenance runs, counting a preparation started while
// the maintenance was awaited.
QCoro::Task<bool> waitUntilIdle(QPointer<StatsService> stats) {
    for (const bool preparation : {true, false, true}) {
        while (stats) {
            const CommonKit::TaskHandle task =
                preparation ? stats->lifetimePreparationTask() : stats->maintenanceTask();
            if (task.isFinished())
                break;
            co_await task.finished();
        }
    }
    co_return bool(stats);
}

QCoro::Task<> runCleanup(std::shared_ptr<ModelContext> modelContext, QDateTime now,
                         QPointer<StatsService> stats, std::shared_ptr<CommonSettings::UserDefaults> defaults,
                         QDateTime cutoff) {
    const QList<PersistentIdentifier> scanned =
        co_await RetentionScanActor(modelContext->container()).expiredRecordIDs(cutoff);
    if (scanned.isEmpty() || !co_await waitUntilIdle(stats))
        co_return;
    // The user may have changed the option while the service was busy.
    const std::optional<double> interval = RetentionCleanupService::retentionInterval(*defaults);
    if (!interval)
        co_return;
    FetchDescriptor<TranscriptionRecord> descriptor;
    descriptor.predicate = Predicate::persistentIdentifierIn(scanned) &&
                           Predicate::compare(QStringLiteral("createdAt"), Predicate::Comparison::less,
                                              cleanupCutoff(now, *interval));
    try {
        const HistoryDeletionService::DeletionSummary summary =
            co_await stats->deleteRecords(std::move(descriptor), modelContext->container());
        CommonKit::logInfo(QStringLiteral("Retention cleanup: deleted=%1, failed=%2, retention=%3")
                               .arg(summary.deletedRecords)
                               .arg(summary.failedRecords)
                               .arg(defaults->string(cleanupOptionKey).value_or(QStringLiteral("forever"))),
                           retentionCleanupServiceLog);
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("Failed retention cleanup: ") + QString::fromUtf8(error.what()),
                            retentionCleanupServiceLog);
    }
}

} // namespace

std::optional<double>
RetentionCleanupService::retentionInterval(const CommonSettings::UserDefaults& defaults) {
    const std::optional<HistoryRetentionOption> option =
        HistoryRetentionOption::fromRawValue(defaults.string(cleanupOptionKey).value_or(QString()));
    return option ? option->retentionInterval() : std::nullopt;
}

std::optional<CommonKit::TaskHandle>
RetentionCleanupService::cleanupExpired(std::shared_ptr<ModelContext> modelContext, QDateTime now,
                                        StatsService& stats,
                                        std::shared_ptr<CommonSettings::UserDefaults> retentionDefaults) {
    std::optional<CommonKit::TaskHandle>& running = inFlightTask();
    if (running && !running->isFinished())
        return running;
    running.reset();
    const std::optional<double> interval = retentionInterval(*retentionDefaults);
    if (!interval)
        return std::nullopt;
    const QDateTime cutoff = cleanupCutoff(now, *interval);
    running = CommonKit::launch(&stats,
                                [modelContext = std::move(modelContext), now, stats = QPointer(&stats),
                                 defaults = std::move(retentionDefaults),
                                 cutoff](CommonKit::CancellationToken) -> QCoro::Task<> {
                                    co_await runCleanup(modelContext, now, stats, defaults, cutoff);
                                    inFlightTask().reset();
                                });
    return running;
}

} // namespace OrvoKeyboard
