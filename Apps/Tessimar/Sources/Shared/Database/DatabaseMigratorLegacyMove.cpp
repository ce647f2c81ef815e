#include <CommonKit/FileLock.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/PrivateFiles.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Database/DatabaseFileError.h>
#include <Shared/Database/DatabaseMigrator.h>

#include <QFileInfo>
#include <QStandardPaths>

#include <cstring>

// The one-time move of the personal store from the storage folder into its "Database" folder.

namespace OrvoKeyboard {
namespace {

const CommonKit::LogCategory databaseMigratorLegacyMoveLog{QStringLiteral("DatabaseMigration")};

bool exists(const QString& path) {
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

} // namespace

QString DatabaseMigrator::legacyDatabaseURL() {
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataFolder.isEmpty())
        qFatal("Application Support directory not found");
    return dataFolder + QLatin1Char('/') + AppConfig::storageBundleId() +
           QStringLiteral("/OrvoKeyboard.sqlite");
}

QList<DatabaseMigrator::Migration> DatabaseMigrator::standardFileMigrations() {
    return {Migration{legacyDatabaseURL(), AppConfig::sharedDatabaseURL(),
                      QStringLiteral("dbMigratedToAppGroup"), QStringLiteral("db \u2192 storage path")}};
}

void DatabaseMigrator::migrate(const Migration& migration) {
    const auto log = [&migration](CommonKit::LogLevel level, const QString& message) {
        CommonKit::LogKit::shared().log(QLatin1Char('[') + migration.label + QStringLiteral("] ") + message,
                                        level, databaseMigratorLegacyMoveLog,
                                        std::source_location::current());
    };
    const auto defaults = AppConfig::sharedDefaults();
    if (defaults->boolValue(migration.flagKey))
        return;
    if (!exists(migration.from)) {
        defaults->set(true, migration.flagKey);
        return;
    }

    const QString destinationFolder = QFileInfo(migration.to).absolutePath();
    CommonKit::PrivateFiles::ensurePrivateDirectory(destinationFolder);
    std::optional<CommonKit::FileLock> lock;
    try {
        lock = CommonKit::FileLock::acquire(destinationFolder + QStringLiteral("/.migration-") +
                                            migration.flagKey + QStringLiteral(".lock"));
    } catch (const CommonKit::FileLockError& error) {
        if (error.code() == CommonKit::FileLockError::Code::openFailed)
            log(CommonKit::LogLevel::error, QStringLiteral("Cannot open migration lock file"));
        else
            log(CommonKit::LogLevel::error, QStringLiteral("Failed to acquire migration lock: ") +
                                                QString::fromLocal8Bit(std::strerror(error.systemError())));
        return;
    }

    if (defaults->boolValue(migration.flagKey)) {
        log(CommonKit::LogLevel::info, QStringLiteral("Migration already completed by another process"));
        return;
    }

    // A store already at the new place is kept beside it as a backup instead of being deleted, so neither
    // copy is lost whichever one holds the user's data; a failed move puts it back.
    std::optional<QString> archivedDestination;
    if (exists(migration.to)) {
        log(CommonKit::LogLevel::info,
            QStringLiteral("Archiving existing destination to migrate source data"));
        const QString tag = archiveTag(QStringLiteral("backup"));
        if (!archiveDatabase(migration.to, tag, DatabaseArchiveMode::move)) {
            log(CommonKit::LogLevel::error, QStringLiteral("Migration rolled back"));
            return;
        }
        archivedDestination = migration.to + QLatin1Char('.') + tag;
    }
    const auto restoreDestination = [&] {
        if (!archivedDestination)
            return;
        try {
            transferDatabaseComponents(*archivedDestination, migration.to, sqliteFileSuffixes,
                                       DatabaseArchiveMode::move);
        } catch (const DatabaseFileError& error) {
            log(CommonKit::LogLevel::error,
                QStringLiteral("Failed to put the existing destination back: ") + error.errorDescription());
        }
    };

    log(CommonKit::LogLevel::info,
        QStringLiteral("Migrating from ") + migration.from + QStringLiteral(" to ") + migration.to);
    try {
        ensureParentDirectoryExists(migration.to);
    } catch (const DatabaseFileError& error) {
        log(CommonKit::LogLevel::error,
            QStringLiteral("Failed to create destination directory: ") + error.errorDescription());
        restoreDestination();
        return;
    }
    try {
        transferDatabaseComponents(migration.from, migration.to, sqliteFileSuffixes,
                                   DatabaseArchiveMode::copy);
    } catch (const DatabaseFileError& error) {
        log(CommonKit::LogLevel::error, QStringLiteral("Failed to copy ") +
                                            QFileInfo(migration.from).fileName() + QStringLiteral(": ") +
                                            error.errorDescription());
        restoreDestination();
        log(CommonKit::LogLevel::error, QStringLiteral("Migration rolled back"));
        return;
    }
    removeDatabaseComponents(migration.from, sqliteFileSuffixes);
    defaults->set(true, migration.flagKey);
    log(CommonKit::LogLevel::info, QStringLiteral("Migration complete"));
}

} // namespace OrvoKeyboard
