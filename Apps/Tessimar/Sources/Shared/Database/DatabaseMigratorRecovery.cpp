#include <CommonKit/LogKit.h>
#include <CommonKit/PrivateFiles.h>
#include <CommonKit/UuidText.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Database/DatabaseFileError.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Statistics/StatsService.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <map>

// Backup search, restore with rollback, write-ahead-log salvage and file archiving of the personal store.

namespace OrvoKeyboard {
namespace {

const CommonKit::LogCategory databaseMigratorRecoveryLog{QStringLiteral("DatabaseMigration")};

const QString arrow = QStringLiteral(" \u2192 ");

QString fileName(const QString& path) {
    return QFileInfo(path).fileName();
}

QString folderOf(const QString& path) {
    return QFileInfo(path).absolutePath();
}

bool entryExists(const QString& path) {
    // A dangling link still names a file that must not be overwritten.
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

// Names in the store's folder, hidden ones included; nothing when it cannot be listed.
QStringList folderEntries(const QString& path, bool includeHidden) {
    QDir folder(folderOf(path));
    if (!folder.exists())
        return {};
    QDir::Filters filters = QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System;
    if (includeHidden)
        filters |= QDir::Hidden;
    return folder.entryList(filters, QDir::Name);
}

bool anyEntryStartsWith(const QString& path, const QStringList& prefixes) {
    const QStringList entries = folderEntries(path, true);
    return std::any_of(entries.begin(), entries.end(), [&](const QString& entry) {
        return std::any_of(prefixes.begin(), prefixes.end(),
                           [&](const QString& prefix) { return entry.startsWith(prefix); });
    });
}

void copyFile(const QString& from, const QString& to) {
    QFile source(from);
    if (!source.copy(to))
        throw DatabaseFileError(QStringLiteral("cannot copy ") + fileName(from) + QStringLiteral(": ") +
                                source.errorString());
    CommonKit::PrivateFiles::restrictToOwner(to);
}

void moveFile(const QString& from, const QString& to) {
    if (entryExists(to))
        throw DatabaseFileError(QStringLiteral("cannot move ") + fileName(from) + QStringLiteral(": ") +
                                fileName(to) + QStringLiteral(" exists"));
    QFile source(from);
    if (!source.rename(to))
        throw DatabaseFileError(QStringLiteral("cannot move ") + fileName(from) + QStringLiteral(": ") +
                                source.errorString());
}

} // namespace

QString DatabaseMigrator::archiveTag(const QString& label) {
    QString time = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    time.replace(QLatin1Char(':'), QLatin1Char('-'));
    const QString id = CommonKit::uuidText(QUuid::createUuid()).left(6);
    return label + QLatin1Char('-') + time + QLatin1Char('-') + id;
}

void DatabaseMigrator::ensureParentDirectoryExists(const QString& path) {
    const QString folder = folderOf(path);
    if (QFileInfo(folder).isDir())
        return;
    if (!CommonKit::PrivateFiles::ensurePrivateDirectory(folder))
        throw DatabaseFileError(QStringLiteral("cannot create the folder of ") + fileName(path));
}

bool DatabaseMigrator::hasWriteAheadLogSidecars(const QString& path) {
    return entryExists(path + QStringLiteral("-wal")) || entryExists(path + QStringLiteral("-shm"));
}

bool DatabaseMigrator::hasBlockingEvidenceForMissingPersonalStore(const QString& path) {
    if (entryExists(path))
        return false;
    for (const QString& suffix : sqliteEvidenceSidecarSuffixes) {
        if (entryExists(path + suffix))
            return true;
    }
    return hasPersonalRecoveryArtifactEvidence(path);
}

bool DatabaseMigrator::hasPersonalRecoveryArtifactEvidence(const QString& path) {
    const QString name = fileName(path);
    return anyEntryStartsWith(
        path, {name + QStringLiteral(".pre-restore-live-"), name + QStringLiteral(".corrupt-live-"),
               name + QStringLiteral(".presalvage-"), name + QStringLiteral(".detached-wal-")});
}

bool DatabaseMigrator::hasPersonalBackupEvidence(const QString& path) {
    return anyEntryStartsWith(path, {fileName(path) + QStringLiteral(".backup-")});
}

bool DatabaseMigrator::canOpenPersonalStore(const QString& path) {
    const PersonalStoreInspection inspection = inspectPersonalStore(path);
    if (inspection.isValid())
        return true;
    if (const auto* failure = inspection.failure()) {
        CommonKit::logError(QStringLiteral("Personal store open failed: ") + failure->message,
                            databaseMigratorRecoveryLog);
        return false;
    }
    if (hasBlockingEvidenceForMissingPersonalStore(path)) {
        CommonKit::logError(
            QStringLiteral("Personal store main database is missing but SQLite sidecar evidence "
                           "exists; preserving current files"),
            databaseMigratorRecoveryLog);
        return false;
    }
    return true;
}

bool DatabaseMigrator::preparePersonalStoreBeforeStoreOpen(const QString& path) {
    const bool wasMissing = inspectPersonalStore(path).isMissing();
    const bool backupEvidence = hasPersonalBackupEvidence(path);
    const PersonalBackupRestoreResult result =
        restoreMostRecentValidPersonalBackupIfNeeded(path, PersonalRestoreTrigger::emptyOrMissingLive);
    if (result == PersonalBackupRestoreResult::failed) {
        CommonKit::logError(
            QStringLiteral(
                "Personal store backup restore failed; preserving current files and aborting startup"),
            databaseMigratorRecoveryLog);
        return false;
    }
    if (hasBlockingEvidenceForMissingPersonalStore(path)) {
        CommonKit::logError(
            QStringLiteral("Personal store main database is missing but SQLite sidecar or recovery "
                           "evidence exists; preserving current files"),
            databaseMigratorRecoveryLog);
        return false;
    }
    if (backupEvidence && wasMissing && result != PersonalBackupRestoreResult::restored &&
        inspectPersonalStore(path).isMissing()) {
        CommonKit::logError(
            QStringLiteral("Personal store main database is missing but backup evidence exists; "
                           "preserving files instead of creating a fresh store"),
            databaseMigratorRecoveryLog);
        return false;
    }
    return true;
}

bool DatabaseMigrator::ensurePersonalStoreUsable(const QString& path) {
    const PersonalStoreInspection inspection = inspectPersonalStore(path);
    if (inspection.isValid())
        return true;
    if (inspection.isMissing())
        return canOpenPersonalStore(path);
    const PersonalStoreFailure& failure = *inspection.failure();
    CommonKit::logError(QStringLiteral("Personal store open failed: ") + failure.message,
                        databaseMigratorRecoveryLog);
    if (failure.category != PersonalStoreFailureCategory::corruption) {
        CommonKit::logWarning(
            QStringLiteral("Personal store failure is not a corruption signal; preserving current files"),
            databaseMigratorRecoveryLog);
        return false;
    }
    if (restoreMostRecentValidPersonalBackupIfNeeded(path, PersonalRestoreTrigger::corruptLive) ==
            PersonalBackupRestoreResult::restored &&
        canOpenPersonalStore(path)) {
        CommonKit::logInfo(QStringLiteral("Recovered personal store from backup"),
                           databaseMigratorRecoveryLog);
        return true;
    }
    return false;
}

PersonalBackupRestoreResult
DatabaseMigrator::restoreMostRecentValidPersonalBackupIfNeeded(const QString& path,
                                                               PersonalRestoreTrigger trigger) {
    const PersonalStoreInspection live = inspectPersonalStore(path);
    if (trigger == PersonalRestoreTrigger::corruptLive) {
        const auto* failure = live.failure();
        if (!failure || failure->category != PersonalStoreFailureCategory::corruption)
            return PersonalBackupRestoreResult::notAttempted;
    } else if (!shouldAttemptRestoreForEmptyOrMissingLive(live)) {
        return PersonalBackupRestoreResult::notAttempted;
    }
    const auto candidate = mostRecentValidPersonalBackup(path);
    if (!candidate)
        return PersonalBackupRestoreResult::notAttempted;
    const QString suffix =
        archiveTag(trigger == PersonalRestoreTrigger::corruptLive ? QStringLiteral("corrupt-live")
                                                                  : QStringLiteral("pre-restore-live"));
    PersonalBackupRestoreResult result = PersonalBackupRestoreResult::failed;
    if (restoreDatabaseFiles(candidate->basePath, path, suffix)) {
        if (trigger == PersonalRestoreTrigger::emptyOrMissingLive)
            markPersonalEmptyRestoreSucceeded();
        CommonKit::logInfo(QStringLiteral("Restored personal store from backup ") +
                               fileName(candidate->basePath),
                           databaseMigratorRecoveryLog);
        result = PersonalBackupRestoreResult::restored;
    }
    cleanupBackupCandidate(*candidate);
    return result;
}

bool DatabaseMigrator::shouldAttemptRestoreForEmptyOrMissingLive(const PersonalStoreInspection& inspection) {
    if (AppConfig::sharedDefaults()->boolValue(personalBackupAutoRestoreSucceededKey))
        return false;
    if (const auto* snapshot = inspection.snapshot())
        return snapshot->isEmpty() && StatsService::sharedDefaultsContainCurrentUsageStats();
    return inspection.isMissing();
}

std::optional<PersonalBackupCandidate> DatabaseMigrator::mostRecentValidPersonalBackup(const QString& path) {
    const QString prefix = fileName(path) + QStringLiteral(".backup-");
    // Base name to path, sorted; the newest tag sorts last.
    std::map<QString, QString> bases;
    for (const QString& entry : folderEntries(path, false)) {
        if (!entry.startsWith(prefix))
            continue;
        QString base = entry;
        for (const QString& suffix : sqliteEvidenceSidecarSuffixes) {
            if (base.endsWith(suffix)) {
                base.chop(suffix.size());
                break;
            }
        }
        bases.emplace(base, folderOf(path) + QLatin1Char('/') + base);
    }
    for (auto it = bases.rbegin(); it != bases.rend(); ++it) {
        const PersonalStoreInspection inspection = inspectPersonalStore(it->second);
        if (inspection.isValidAndNonEmpty() && sqliteQuickCheckPasses(it->second))
            return PersonalBackupCandidate{it->second, it->first, *inspection.snapshot(), std::nullopt};
    }
    std::vector<PersonalBackupCandidate> salvaged;
    for (auto it = bases.rbegin(); it != bases.rend(); ++it) {
        if (!inspectPersonalStore(it->second).isUnreadable() || !hasWriteAheadLogSidecars(it->second))
            continue;
        if (auto candidate = salvagedBackupCandidate(it->second, it->first))
            salvaged.push_back(std::move(*candidate));
    }
    if (salvaged.empty())
        return std::nullopt;
    for (size_t i = 1; i < salvaged.size(); ++i)
        cleanupBackupCandidate(salvaged[i]);
    return salvaged.front();
}

std::optional<PersonalBackupCandidate> DatabaseMigrator::salvagedBackupCandidate(const QString& path,
                                                                                 const QString& sortKey) {
    const QString temporary = CommonKit::PrivateFiles::privateTemporaryDirectory();
    const QString folder = temporary + QStringLiteral("/DatabaseMigratorBackupSalvage-") +
                           CommonKit::uuidText(QUuid::createUuid());
    const QString copy = folder + QLatin1Char('/') + fileName(path);
    const auto removeFolder = [&folder] { QDir(folder).removeRecursively(); };
    try {
        if (temporary.isEmpty() || !CommonKit::PrivateFiles::ensurePrivateDirectory(folder))
            throw DatabaseFileError(QStringLiteral("cannot create a private salvage folder"));
        transferDatabaseComponents(path, copy, sqliteFileSuffixes, DatabaseArchiveMode::copy);
    } catch (const DatabaseFileError& error) {
        CommonKit::logError(QStringLiteral("Failed to copy backup candidate for WAL salvage: ") +
                                error.errorDescription(),
                            databaseMigratorRecoveryLog);
        removeFolder();
        return std::nullopt;
    }
    if (!isolateWriteAheadLogSidecars(copy, QStringLiteral("backup candidate"))) {
        removeFolder();
        return std::nullopt;
    }
    const PersonalStoreInspection inspection = inspectPersonalStore(copy);
    if (inspection.isValidAndNonEmpty() && sqliteQuickCheckPasses(copy))
        return PersonalBackupCandidate{copy, sortKey, *inspection.snapshot(), folder};
    removeFolder();
    return std::nullopt;
}

bool DatabaseMigrator::isolateWriteAheadLogSidecars(const QString& path, const QString& storeName) {
    if (!hasWriteAheadLogSidecars(path))
        return false;
    if (!archiveDatabase(path, archiveTag(QStringLiteral("presalvage")), DatabaseArchiveMode::copy)) {
        CommonKit::logError(QStringLiteral("Failed to snapshot ") + storeName +
                                QStringLiteral(" store before WAL salvage"),
                            databaseMigratorRecoveryLog);
        return false;
    }
    try {
        transferDatabaseComponents(path, path + QLatin1Char('.') + archiveTag(QStringLiteral("detached-wal")),
                                   sqliteSidecarSuffixes, DatabaseArchiveMode::move);
    } catch (const DatabaseFileError& error) {
        CommonKit::logError(QStringLiteral("Failed to isolate WAL sidecars for ") + storeName +
                                QStringLiteral(" store: ") + error.errorDescription(),
                            databaseMigratorRecoveryLog);
        return false;
    }
    CommonKit::logInfo(QStringLiteral("Isolated WAL sidecars for ") + storeName + QStringLiteral(" store"),
                       databaseMigratorRecoveryLog);
    return true;
}

void DatabaseMigrator::markPersonalEmptyRestoreSucceeded() {
    AppConfig::sharedDefaults()->set(true, personalBackupAutoRestoreSucceededKey);
}

void DatabaseMigrator::cleanupBackupCandidate(const PersonalBackupCandidate& candidate) {
    if (candidate.cleanupDirectory)
        QDir(*candidate.cleanupDirectory).removeRecursively();
}

void DatabaseMigrator::transferDatabaseComponents(const QString& from, const QString& to,
                                                  const QStringList& suffixes, DatabaseArchiveMode mode) {
    QStringList present;
    for (const QString& suffix : suffixes) {
        if (entryExists(from + suffix))
            present.append(suffix);
    }
    if (present.isEmpty())
        return;
    ensureParentDirectoryExists(to);
    QStringList done;
    try {
        for (const QString& suffix : present) {
            if (mode == DatabaseArchiveMode::copy)
                copyFile(from + suffix, to + suffix);
            else
                moveFile(from + suffix, to + suffix);
            done.append(suffix);
        }
    } catch (const DatabaseFileError&) {
        for (auto it = done.rbegin(); it != done.rend(); ++it) {
            if (mode == DatabaseArchiveMode::copy)
                QFile::remove(to + *it);
            else
                QFile::rename(to + *it, from + *it);
        }
        throw;
    }
}

void DatabaseMigrator::removeDatabaseComponents(const QString& path, const QStringList& suffixes) {
    for (const QString& suffix : suffixes) {
        if (entryExists(path + suffix))
            QFile::remove(path + suffix);
    }
}

bool DatabaseMigrator::archiveDatabase(const QString& path, const QString& suffix, DatabaseArchiveMode mode) {
    const QString target = path + QLatin1Char('.') + suffix;
    try {
        transferDatabaseComponents(path, target, sqliteFileSuffixes, mode);
    } catch (const DatabaseFileError& error) {
        CommonKit::logError(QStringLiteral("Failed to archive ") + fileName(path) + QStringLiteral(": ") +
                                error.errorDescription(),
                            databaseMigratorRecoveryLog);
        return false;
    }
    CommonKit::logInfo(QStringLiteral("Archived ") + fileName(path) + arrow + fileName(target),
                       databaseMigratorRecoveryLog);
    return true;
}

bool DatabaseMigrator::restoreDatabaseFiles(const QString& from, const QString& to,
                                            const QString& archivedLiveSuffix) {
    const QString archived = to + QLatin1Char('.') + archivedLiveSuffix;
    try {
        transferDatabaseComponents(to, archived, sqliteFileSuffixes, DatabaseArchiveMode::move);
    } catch (const DatabaseFileError& error) {
        CommonKit::logError(QStringLiteral("Failed to archive live database before restore: ") +
                                error.errorDescription(),
                            databaseMigratorRecoveryLog);
        return false;
    }
    const auto rollBack = [&](const char* failureMessage) {
        removeDatabaseComponents(to, sqliteFileSuffixes);
        try {
            transferDatabaseComponents(archived, to, sqliteFileSuffixes, DatabaseArchiveMode::move);
        } catch (const DatabaseFileError& error) {
            CommonKit::logError(QLatin1String(failureMessage) + error.errorDescription(),
                                databaseMigratorRecoveryLog);
        }
    };
    try {
        transferDatabaseComponents(from, to, sqliteFileSuffixes, DatabaseArchiveMode::copy);
    } catch (const DatabaseFileError& error) {
        CommonKit::logError(QStringLiteral("Failed to copy backup database into place: ") +
                                error.errorDescription(),
                            databaseMigratorRecoveryLog);
        rollBack("Failed to roll back live database after restore failure: ");
        return false;
    }
    const PersonalStoreInspection restored = inspectPersonalStore(to);
    if (restored.isValidAndNonEmpty() && sqliteQuickCheckPasses(to))
        return true;
    CommonKit::logError(
        QStringLiteral("Restored personal store failed validation; rolling back live database"),
        databaseMigratorRecoveryLog);
    rollBack("Failed to roll back live database after restore validation failure: ");
    return false;
}

} // namespace OrvoKeyboard
