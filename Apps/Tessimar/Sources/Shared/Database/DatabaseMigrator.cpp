#include <CommonKit/FileLock.h>
#include <CommonKit/LogKit.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Database/DatabaseFileError.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Models/CorrectionQueueItem.h>
#include <Shared/Models/DictionaryEntry.h>
#include <Shared/Models/DictionaryPackage.h>
#include <Shared/Models/DictionaryProfile.h>
#include <Shared/Models/LifetimeStatsMutation.h>
#include <Shared/Models/LifetimeStatsState.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelStoreError.h>

#include <QFileInfo>

#include <cstring>

// Store schemas and the container's start-up under the personal store's recovery lock.

namespace OrvoKeyboard {
namespace {

const CommonKit::LogCategory databaseMigratorLog{QStringLiteral("DatabaseMigration")};

QString describe(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

} // namespace

const ModelSchema& DatabaseMigrator::personalStoreSchema() {
    static const ModelSchema schema{QStringLiteral("1.0.0"),
                                    {&TranscriptionRecord::entity(), &DictionaryEntry::entity(),
                                     &DictionaryProfile::entity(), &CorrectionQueueItem::entity(),
                                     &LifetimeStatsState::entity(), &LifetimeStatsMutation::entity()}};
    return schema;
}

const ModelSchema& DatabaseMigrator::cacheStoreSchema() {
    static const ModelSchema schema{QStringLiteral("1.0.0"), {&DictionaryPackage::entity()}};
    return schema;
}

const ModelSchema& DatabaseMigrator::fullStoreSchema() {
    static const ModelSchema schema{QStringLiteral("1.0.0"),
                                    {&TranscriptionRecord::entity(), &DictionaryEntry::entity(),
                                     &DictionaryPackage::entity(), &DictionaryProfile::entity(),
                                     &CorrectionQueueItem::entity(), &LifetimeStatsState::entity(),
                                     &LifetimeStatsMutation::entity()}};
    return schema;
}

std::shared_ptr<ModelContainer> DatabaseMigrator::createModelContainer() {
    const QString personal = AppConfig::sharedDatabaseURL();
    return createModelContainer(personal,
                                QFileInfo(personal).absolutePath() + QStringLiteral("/PackageCache.sqlite"));
}

std::shared_ptr<ModelContainer> DatabaseMigrator::createModelContainer(const QString& personalPath,
                                                                       const QString& cachePath) {
    std::shared_ptr<ModelContainer> container;
    withPersonalStoreRecoveryLock(personalPath, QStringLiteral("full ModelContainer startup"), [&] {
        container = createModelContainerWhileHoldingRecoveryLock(personalPath, cachePath);
    });
    return container;
}

bool DatabaseMigrator::withPersonalStoreRecoveryLock(const QString& personalPath,
                                                     const QString& operationName,
                                                     const std::function<void()>& body) {
    const QString lockPath = personalPath + QStringLiteral(".recovery.lock");
    try {
        ensureParentDirectoryExists(lockPath);
    } catch (const DatabaseFileError& error) {
        CommonKit::logError(QStringLiteral("Failed to prepare personal store recovery lock for ") +
                                operationName + QStringLiteral(": ") + error.errorDescription(),
                            databaseMigratorLog);
        return false;
    }
    std::optional<CommonKit::FileLock> lock;
    try {
        lock = CommonKit::FileLock::acquire(lockPath);
    } catch (const CommonKit::FileLockError& error) {
        const QString reason = QString::fromLocal8Bit(std::strerror(error.systemError()));
        CommonKit::logError((error.code() == CommonKit::FileLockError::Code::openFailed
                                 ? QStringLiteral("Failed to open personal store recovery lock for ")
                                 : QStringLiteral("Failed to acquire personal store recovery lock for ")) +
                                operationName + QStringLiteral(": ") + reason,
                            databaseMigratorLog);
        return false;
    }
    body();
    lock->release();
    return true;
}

std::shared_ptr<ModelContainer> DatabaseMigrator::openFullContainer(const QString& personalPath,
                                                                    const QString& cachePath) {
    return ModelContainer::open(
        fullStoreSchema(),
        {ModelConfiguration{QStringLiteral("Personal"), personalStoreSchema(), personalPath, false},
         ModelConfiguration{QStringLiteral("Cache"), cacheStoreSchema(), cachePath, false}});
}

std::shared_ptr<ModelContainer>
DatabaseMigrator::createModelContainerWhileHoldingRecoveryLock(const QString& personalPath,
                                                               const QString& cachePath) {
    if (!preparePersonalStoreBeforeStoreOpen(personalPath)) {
        CommonKit::logError(
            QStringLiteral("Personal-store preflight blocked the store open; current files kept"),
            databaseMigratorLog);
        return nullptr;
    }
    try {
        auto container = openFullContainer(personalPath, cachePath);
        CommonKit::logInfo(QStringLiteral("ModelContainer initialized (personal: ") +
                               QFileInfo(personalPath).fileName() + QStringLiteral(", cache: ") +
                               QFileInfo(cachePath).fileName() + QLatin1Char(')'),
                           databaseMigratorLog);
        return container;
    } catch (const ModelStoreError& error) {
        CommonKit::logError(QStringLiteral("ModelContainer init failed: ") + describe(error),
                            databaseMigratorLog);
    }
    const bool usable = ensurePersonalStoreUsable(personalPath);
    const bool cacheOK = canOpenCacheStore(cachePath);
    const QString abortMessage = QStringLiteral(
        "Personal store could not be opened or restored; preserving current files and aborting startup");
    if (!usable) {
        CommonKit::logError(abortMessage, databaseMigratorLog);
        return nullptr;
    }
    if (!cacheOK) {
        if (archiveDatabase(cachePath, archiveTag(QStringLiteral("backup")), DatabaseArchiveMode::move))
            CommonKit::logInfo(
                QStringLiteral("Archived corrupt cache store; retrying with a fresh cache store"),
                databaseMigratorLog);
        else
            CommonKit::logWarning(
                QStringLiteral("Cache store failed validation but could not be archived cleanly"),
                databaseMigratorLog);
        try {
            auto container = openFullContainer(personalPath, cachePath);
            CommonKit::logInfo(QStringLiteral("ModelContainer initialized after recreating cache store"),
                               databaseMigratorLog);
            return container;
        } catch (const ModelStoreError& error) {
            CommonKit::logError(QStringLiteral("ModelContainer init failed after cache recreation: ") +
                                    describe(error),
                                databaseMigratorLog);
        }
    }
    try {
        auto container = openFullContainer(personalPath, cachePath);
        CommonKit::logInfo(QStringLiteral("ModelContainer initialized after targeted recovery"),
                           databaseMigratorLog);
        return container;
    } catch (const ModelStoreError& error) {
        CommonKit::logError(QStringLiteral("ModelContainer init still failed after targeted recovery: ") +
                                describe(error),
                            databaseMigratorLog);
    }
    CommonKit::logError(abortMessage, databaseMigratorLog);
    return nullptr;
}

std::shared_ptr<ModelContainer> DatabaseMigrator::createInMemoryModelContainer() {
    try {
        return ModelContainer::open(
            fullStoreSchema(),
            {ModelConfiguration{QStringLiteral("Preview"), fullStoreSchema(), QString(), true}});
    } catch (const ModelStoreError& error) {
        CommonKit::logError(QStringLiteral("In-memory ModelContainer init failed: ") + describe(error),
                            databaseMigratorLog);
        return nullptr;
    }
}

} // namespace OrvoKeyboard
