#include <CommonKit/LogKit.h>
#include <CommonKit/TaskLauncher.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Dictionary/DictionaryText.h>
#include <Shared/Models/DictionaryEntry.h>
#include <Shared/Models/DictionaryProfile.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <mutex>

// The numbered steps that bring the personal store's data to the current schema version, and the
// maintenance a successful run starts.

namespace OrvoKeyboard {
namespace {

const CommonKit::LogCategory databaseMigratorSchemaMigrationsLog{QStringLiteral("DatabaseMigration")};

struct MaintenanceState {
    std::mutex lock;
    std::shared_ptr<HistoryMaintenance> maintenance;
    std::chrono::milliseconds safetyNetDelay{5000};
    bool orphanSafetyNetScheduled = false;
};

MaintenanceState& maintenanceState() {
    static MaintenanceState state;
    return state;
}

QString describeMigrationError(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// Parameters by value: the frame owns them while it waits for the folder and the pass.
QCoro::Task<> runSafetyNet(std::shared_ptr<HistoryMaintenance> maintenance,
                           std::shared_ptr<ModelContainer> container, QDateTime cutoff) {
    const std::optional<QString> folder =
        co_await TessimarCore::RecordingHistoryManager::shared().preparedHistoryDirectory();
    if (!folder)
        co_return;
    co_await maintenance->runOrphanAudioSafetyNet(container, *folder, cutoff);
}

// Starts the orphan-audio safety net once per process, a while after start-up work settled.
void scheduleOrphanSafetyNet(const std::shared_ptr<ModelContainer>& container) {
    std::shared_ptr<HistoryMaintenance> maintenance;
    std::chrono::milliseconds delay;
    {
        std::lock_guard lock(maintenanceState().lock);
        if (maintenanceState().orphanSafetyNetScheduled)
            return;
        maintenanceState().orphanSafetyNetScheduled = true;
        maintenance = maintenanceState().maintenance;
        delay = maintenanceState().safetyNetDelay;
    }
    QObject* context = QCoreApplication::instance();
    if (!maintenance || !context)
        return;
    const QDateTime cutoff = QDateTime::currentDateTimeUtc();
    // The wait is a timer on the application's thread rather than a suspended task, so that a program
    // ending before it fires leaves nothing behind; the migrations may run on a worker.
    QMetaObject::invokeMethod(
        context,
        [context, maintenance, container, cutoff, delay] {
            QTimer::singleShot(delay, context, [context, maintenance, container, cutoff] {
                CommonKit::launch(context, [maintenance, container, cutoff](CommonKit::CancellationToken) {
                    return runSafetyNet(maintenance, container, cutoff);
                });
            });
        },
        Qt::QueuedConnection);
}

} // namespace

void DatabaseMigrator::setHistoryMaintenance(std::shared_ptr<HistoryMaintenance> maintenance) {
    std::lock_guard lock(maintenanceState().lock);
    maintenanceState().maintenance = std::move(maintenance);
}

void DatabaseMigrator::setOrphanSafetyNetDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(maintenanceState().lock);
    maintenanceState().safetyNetDelay = delay;
}

bool DatabaseMigrator::orphanSafetyNetScheduledThisLaunch() {
    std::lock_guard lock(maintenanceState().lock);
    return maintenanceState().orphanSafetyNetScheduled;
}

qint64 DatabaseMigrator::persistedSchemaVersion() {
    return AppConfig::sharedDefaults()->integer(schemaVersionKey);
}

void DatabaseMigrator::runSchemaMigrations(const std::shared_ptr<ModelContainer>& container,
                                           const QString& personalStorePath) {
    const qint64 version = persistedSchemaVersion();
    bool completed = true;
    if (version == 0) {
        CommonKit::logInfo(QStringLiteral("Schema version initialized to %1").arg(currentSchemaVersion),
                           databaseMigratorSchemaMigrationsLog);
    } else if (version <= 6) {
        CommonKit::logInfo(
            QStringLiteral("Schema upgrade: v%1 \u2192 v%2").arg(version).arg(currentSchemaVersion),
            databaseMigratorSchemaMigrationsLog);
        completed = performDataMigrations(container, version);
    }
    ensureDefaultProfile(container);
    if (!completed) {
        CommonKit::logWarning(
            QStringLiteral("Schema version remains at v%1 because a required migration did not complete")
                .arg(version),
            databaseMigratorSchemaMigrationsLog);
        return;
    }
    std::shared_ptr<HistoryMaintenance> maintenance;
    {
        std::lock_guard lock(maintenanceState().lock);
        maintenance = maintenanceState().maintenance;
    }
    if (maintenance)
        maintenance->scheduleAudioMetadataRecovery(container, personalStorePath);
    scheduleOrphanSafetyNet(container);
    if (version <= 6)
        AppConfig::sharedDefaults()->set(currentSchemaVersion, schemaVersionKey);
}

bool DatabaseMigrator::performDataMigrations(const std::shared_ptr<ModelContainer>& container,
                                             qint64 version) {
    try {
        ModelContext context(container);
        return context.transaction<TranscriptionRecord>([&] {
            return (version > 2 || performHistoryMetadataMinimizationMigration(context, version <= 1)) &&
                   (version > 3 || performDictionaryNormalizedTermMigration(context)) &&
                   (version > 5 || performDictionaryEntrySourceBackfillMigration(context));
        });
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("Schema migration failed: ") + describeMigrationError(error),
                            databaseMigratorSchemaMigrationsLog);
        return false;
    }
}

bool DatabaseMigrator::performDictionaryNormalizedTermMigration(ModelContext& context) {
    try {
        const auto entries = context.fetch<DictionaryEntry>();
        if (entries.empty()) {
            CommonKit::logInfo(QStringLiteral("Dictionary normalizedTerm migration: no entries"),
                               databaseMigratorSchemaMigrationsLog);
            return true;
        }
        qsizetype updated = 0;
        for (const auto& entry : entries) {
            const QString normalized = dictionaryNormalized(entry->term);
            if (normalized != entry->normalizedTerm) {
                entry->normalizedTerm = normalized;
                ++updated;
            }
        }
        if (updated > 0)
            context.save();
        CommonKit::logInfo(QStringLiteral("Dictionary normalizedTerm migration: updated %1 of %2 entries")
                               .arg(updated)
                               .arg(entries.size()),
                           databaseMigratorSchemaMigrationsLog);
        return true;
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("Dictionary normalizedTerm migration failed: ") +
                                describeMigrationError(error),
                            databaseMigratorSchemaMigrationsLog);
        return false;
    }
}

bool DatabaseMigrator::performDictionaryEntrySourceBackfillMigration(ModelContext& context) {
    try {
        const auto entries = context.fetch(
            FetchDescriptor<DictionaryEntry>{Predicate::isNull(QStringLiteral("source")), {}, {}, {}});
        if (entries.empty()) {
            CommonKit::logInfo(QStringLiteral("DictionaryEntry source backfill: no entries"),
                               databaseMigratorSchemaMigrationsLog);
            return true;
        }
        for (const auto& entry : entries)
            entry->source = QStringLiteral("manual");
        context.save();
        CommonKit::logInfo(
            QStringLiteral("DictionaryEntry source backfill: marked %1 row(s) as manual").arg(entries.size()),
            databaseMigratorSchemaMigrationsLog);
        return true;
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("DictionaryEntry source backfill failed: ") +
                                describeMigrationError(error),
                            databaseMigratorSchemaMigrationsLog);
        return false;
    }
}

void DatabaseMigrator::ensureDefaultProfile(const std::shared_ptr<ModelContainer>& container) {
    try {
        ModelContext context(container);
        const auto existing = context.fetch(FetchDescriptor<DictionaryProfile>{
            Predicate::equal(QStringLiteral("id"), QVariant::fromValue(DictionaryProfile::defaultId())),
            {},
            1,
            {}});
        if (!existing.empty()) {
            CommonKit::logInfo(QStringLiteral("Default DictionaryProfile already exists"),
                               databaseMigratorSchemaMigrationsLog);
            return;
        }
        context.insert(std::make_shared<DictionaryProfile>(DictionaryProfile::makeDefault()));
        context.save();
        CommonKit::logInfo(QStringLiteral("Created default DictionaryProfile"),
                           databaseMigratorSchemaMigrationsLog);
    } catch (const std::exception& error) {
        CommonKit::logError(QStringLiteral("Failed to ensure default profile: ") +
                                describeMigrationError(error),
                            databaseMigratorSchemaMigrationsLog);
    }
}

} // namespace OrvoKeyboard
