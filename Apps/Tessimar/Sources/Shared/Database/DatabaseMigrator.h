#pragma once

#include <Shared/Database/CacheStoreInspection.h>
#include <Shared/Database/DatabaseArchiveMode.h>
#include <Shared/Database/HistoryMaintenance.h>
#include <Shared/Database/PersonalBackupCandidate.h>
#include <Shared/Database/PersonalStoreInspection.h>
#include <Shared/Models/DictationContext.h>
#include <Shared/Models/ProcessingMeta.h>
#include <Shared/Persistence/ModelContainer.h>

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboard {

class ModelContext;
struct TranscriptionRecord;

// Opens, inspects, recovers and migrates the two stores both programs share: the personal store
// ("OrvoKeyboard.sqlite": history, dictionary, correction queue, lifetime totals) and the package cache
// ("PackageCache.sqlite"). Its rule is to keep the user's data: a personal store that may hold data is
// never replaced by an empty one, and a file change that cannot finish is undone. Nothing here throws to
// its callers; every failure becomes a result and a log line. No instances.
class DatabaseMigrator {
public:
    DatabaseMigrator() = delete;

    // ---- Schemas and container start-up ----

    static const ModelSchema& personalStoreSchema();
    static const ModelSchema& cacheStoreSchema();
    static const ModelSchema& fullStoreSchema();

    // The container over both stores at their standard places, or nothing: then the store must not be
    // touched. Blocks the calling thread (lock waits, file copies).
    static std::shared_ptr<ModelContainer> createModelContainer();
    static std::shared_ptr<ModelContainer> createModelContainer(const QString& personalPath,
                                                                const QString& cachePath);
    static std::shared_ptr<ModelContainer> createInMemoryModelContainer();
    // Throws ModelStoreError.
    static std::shared_ptr<ModelContainer> openFullContainer(const QString& personalPath,
                                                             const QString& cachePath);
    // Runs `body` holding the personal store's recovery lock; false (body not run) when it cannot be taken.
    static bool withPersonalStoreRecoveryLock(const QString& personalPath, const QString& operationName,
                                              const std::function<void()>& body);
    static std::shared_ptr<ModelContainer>
    createModelContainerWhileHoldingRecoveryLock(const QString& personalPath, const QString& cachePath);

    // ---- Personal-store backup and recovery ----

    static inline const QStringList sqliteFileSuffixes{QString(), QStringLiteral("-wal"),
                                                       QStringLiteral("-shm"), QStringLiteral("-journal")};
    static inline const QStringList sqliteEvidenceSidecarSuffixes{
        QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")};
    static inline const QStringList sqliteSidecarSuffixes{QStringLiteral("-wal"), QStringLiteral("-shm")};
    static inline const QString personalBackupAutoRestoreSucceededKey =
        QStringLiteral("database.personalBackupAutoRestoreSucceeded.v1");

    // label + "-" + UTC time (":" replaced by "-") + "-" + six characters of a new UUID.
    static QString archiveTag(const QString& label);

    static bool preparePersonalStoreBeforeStoreOpen(const QString& path);
    static bool ensurePersonalStoreUsable(const QString& path);
    static bool archiveDatabase(const QString& path, const QString& suffix, DatabaseArchiveMode mode);
    static bool canOpenPersonalStore(const QString& path);
    static bool hasWriteAheadLogSidecars(const QString& path);
    static bool hasBlockingEvidenceForMissingPersonalStore(const QString& path);
    static bool hasPersonalRecoveryArtifactEvidence(const QString& path);
    static bool hasPersonalBackupEvidence(const QString& path);
    static PersonalBackupRestoreResult
    restoreMostRecentValidPersonalBackupIfNeeded(const QString& path, PersonalRestoreTrigger trigger);
    static bool shouldAttemptRestoreForEmptyOrMissingLive(const PersonalStoreInspection& inspection);
    static std::optional<PersonalBackupCandidate> mostRecentValidPersonalBackup(const QString& path);
    static std::optional<PersonalBackupCandidate> salvagedBackupCandidate(const QString& path,
                                                                          const QString& sortKey);
    static void markPersonalEmptyRestoreSucceeded();
    static void cleanupBackupCandidate(const PersonalBackupCandidate& candidate);
    // Throws DatabaseFileError after undoing what it did.
    static void transferDatabaseComponents(const QString& from, const QString& to,
                                           const QStringList& suffixes, DatabaseArchiveMode mode);
    static void removeDatabaseComponents(const QString& path, const QStringList& suffixes);
    static bool restoreDatabaseFiles(const QString& from, const QString& to,
                                     const QString& archivedLiveSuffix);
    static bool isolateWriteAheadLogSidecars(const QString& path, const QString& storeName);
    // Creates the owner-only parent folder; throws DatabaseFileError.
    static void ensureParentDirectoryExists(const QString& path);

    // ---- Raw store inspection ----

    static PersonalStoreInspection inspectPersonalStore(const QString& path);
    static bool sqliteQuickCheckPasses(const QString& path);
    static CacheStoreInspection inspectCacheStore(const QString& path);
    static bool canOpenCacheStore(const QString& path);

    // ---- Legacy store move ----

    struct Migration {
        QString from;
        QString to;
        QString flagKey;
        QString label;
    };
    static QList<Migration> standardFileMigrations();
    static QString legacyDatabaseURL();
    static void migrate(const Migration& migration);

    // ---- Schema migrations ----

    static constexpr qint64 currentSchemaVersion = 7;
    static inline const QString schemaVersionKey = QStringLiteral("database.schemaVersion");
    static constexpr int historyBatchSize = 100;

    static qint64 persistedSchemaVersion();
    static void runSchemaMigrations(const std::shared_ptr<ModelContainer>& container,
                                    const QString& personalStorePath);
    // The data steps from `version` on, in one transaction: a failed step or a crash leaves the store as
    // it was, for the next start to migrate again. Returns whether they all completed.
    static bool performDataMigrations(const std::shared_ptr<ModelContainer>& container, qint64 version);
    // `sealLegacy`: the store is of schema 1, whose six legacy fields are plain; what remains of them is
    // encrypted in the same walk.
    static bool performHistoryMetadataMinimizationMigration(ModelContext& context, bool sealLegacy);
    static bool performDictionaryNormalizedTermMigration(ModelContext& context);
    static bool performDictionaryEntrySourceBackfillMigration(ModelContext& context);
    static void ensureDefaultProfile(const std::shared_ptr<ModelContainer>& container);
    static bool backfillRefinedTextIfNeeded(TranscriptionRecord& record);
    // Throws HistoryMetadataMigrationError when the artifact could not be written.
    static bool
    backfillAlphaHistoryDebugArtifactIfNeeded(const TranscriptionRecord& record,
                                              const std::optional<DictationContext>& legacyContext,
                                              const std::optional<ProcessingMeta>& legacyMeta);

    // The history maintenance a successful run starts; none until the program installs it.
    static void setHistoryMaintenance(std::shared_ptr<HistoryMaintenance> maintenance);
    // How long after a successful run the orphan-audio safety net starts.
    static void setOrphanSafetyNetDelay(std::chrono::milliseconds delay);
    static bool orphanSafetyNetScheduledThisLaunch();
};

} // namespace OrvoKeyboard
