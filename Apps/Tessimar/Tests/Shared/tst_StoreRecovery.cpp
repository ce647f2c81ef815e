#include "StoreTestSupport.h"

#include <CommonKit/PrivateFiles.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Models/DictionaryProfile.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

using namespace OrvoKeyboard;

namespace {

enum class Live { missing, empty, corrupt, withData, directory };
enum class Backup { none, valid, emptyValid, validWithStrayWal, olderAndNewer, newerFailsIntegrityCheck };
enum class Sidecar { none, orphanWal };

// A personal store holding `records` history records and the default profile, closed again.
void makePersonalStore(const QString& path, int records) {
    auto container = DatabaseMigrator::openFullContainer(path, path + QStringLiteral(".cache-for-fixture"));
    ModelContext context(container);
    context.insert(std::make_shared<DictionaryProfile>(DictionaryProfile::makeDefault()));
    for (int i = 0; i < records; ++i) {
        context.insert(std::make_shared<TranscriptionRecord>(
            QUuid::createUuid(), QStringLiteral("record %1").arg(i), std::nullopt, QStringLiteral("Direct"),
            std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    }
    context.save();
    QFile::remove(path + QStringLiteral(".cache-for-fixture"));
}

// Gives the store a write-ahead log that belongs to another database, as a backup taken while another
// program wrote might have: read with it, the store shows none of its tables; without it, it is whole.
void attachForeignWriteAheadLog(const QString& path) {
    const QString other = path + QStringLiteral(".other");
    sqlite3* database = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(other).constData(), &database), SQLITE_OK);
    for (const char* statement : {"PRAGMA journal_mode=WAL", "PRAGMA wal_autocheckpoint=0",
                                  "CREATE TABLE unrelated (x)", "INSERT INTO unrelated VALUES (1)"})
        QCOMPARE(sqlite3_exec(database, statement, nullptr, nullptr, nullptr), SQLITE_OK);
    QVERIFY(QFile::copy(other + QStringLiteral("-wal"), path + QStringLiteral("-wal")));
    sqlite3_close(database);
    QDir folder = QFileInfo(path).dir();
    for (const QString& name : folder.entryList({QFileInfo(other).fileName() + QLatin1Char('*')}))
        folder.remove(name);
}

// Gives the store a table of its own whose only page is damaged: the store still opens and counts its
// records, but SQLite's quick integrity check fails.
void damageAnUncountedTable(const QString& path) {
    sqlite3* database = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &database), SQLITE_OK);
    QCOMPARE(sqlite3_exec(database, "CREATE TABLE filler (x); INSERT INTO filler VALUES (randomblob(64))",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    QCOMPARE(
        sqlite3_prepare_v2(database,
                           "SELECT rootpage, (SELECT page_size FROM pragma_page_size()) FROM sqlite_master "
                           "WHERE name = 'filler'",
                           -1, &statement, nullptr),
        SQLITE_OK);
    QCOMPARE(sqlite3_step(statement), SQLITE_ROW);
    const qint64 rootPage = sqlite3_column_int64(statement, 0);
    const qint64 pageSize = sqlite3_column_int64(statement, 1);
    sqlite3_finalize(statement);
    QCOMPARE(sqlite3_close(database), SQLITE_OK);
    QVERIFY(!QFileInfo::exists(path + QStringLiteral("-wal")) ||
            QFileInfo(path + QStringLiteral("-wal")).size() == 0);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The page's type byte: no b-tree page is of type 0.
    QVERIFY(file.seek((rootPage - 1) * pageSize));
    QCOMPARE(file.write(QByteArray(1, '\0')), qint64(1));
}

qint64 recordCount(const std::shared_ptr<ModelContainer>& container) {
    return ModelContext(container).fetchCount<TranscriptionRecord>();
}

} // namespace

Q_DECLARE_METATYPE(Live)
Q_DECLARE_METATYPE(Backup)
Q_DECLARE_METATYPE(Sidecar)

class tst_StoreRecovery : public QObject {
    Q_OBJECT

    void resetDefaults() {
        const auto defaults = AppConfig::sharedDefaults();
        defaults->removeObject(DatabaseMigrator::personalBackupAutoRestoreSucceededKey);
        defaults->removeObject(QStringLiteral("stats.totalWordCount"));
    }

private Q_SLOTS:
    void initTestCase() {
        TestSupport::useRuntimeFolderOfThisProgram();
        StoreTestSupport::useTestIdentity(QStringLiteral("recovery"));
    }
    void init() { resetDefaults(); }

    // Missing, empty and corrupt live stores, with and without backups and stray SQLite sidecars.
    void startUp_data() {
        QTest::addColumn<Live>("live");
        QTest::addColumn<Backup>("backup");
        QTest::addColumn<Sidecar>("sidecar");
        QTest::addColumn<bool>("usageCounters");
        QTest::addColumn<bool>("restoreFlagSet");
        QTest::addColumn<int>("expectedRecords"); // -1: the store is not opened
        QTest::addColumn<QString>("archivePrefix");

        QTest::newRow("first run") << Live::missing << Backup::none << Sidecar::none << false << false << 0
                                   << "";
        QTest::newRow("missing, backup restored")
            << Live::missing << Backup::valid << Sidecar::none << false << false << 3 << "";
        QTest::newRow("missing, newest valid backup wins")
            << Live::missing << Backup::olderAndNewer << Sidecar::none << false << false << 5 << "";
        QTest::newRow("missing, the newest backup fails its integrity check, the older one is restored")
            << Live::missing << Backup::newerFailsIntegrityCheck << Sidecar::none << false << false << 1
            << "";
        QTest::newRow("missing with a stray wal, no backup")
            << Live::missing << Backup::none << Sidecar::orphanWal << false << false << -1 << "";
        QTest::newRow("missing with a stray wal, backup restored")
            << Live::missing << Backup::valid << Sidecar::orphanWal << false << false << 3
            << "OrvoKeyboard.sqlite.pre-restore-live-";
        QTest::newRow("missing, only an empty backup")
            << Live::missing << Backup::emptyValid << Sidecar::none << false << false << -1 << "";
        QTest::newRow("missing, backup unreadable until its wal is detached")
            << Live::missing << Backup::validWithStrayWal << Sidecar::none << false << false << 3 << "";
        QTest::newRow("empty, no usage")
            << Live::empty << Backup::valid << Sidecar::none << false << false << 0 << "";
        QTest::newRow("empty with usage, restored") << Live::empty << Backup::valid << Sidecar::none << true
                                                    << false << 3 << "OrvoKeyboard.sqlite.pre-restore-live-";
        QTest::newRow("empty with usage, restored once already")
            << Live::empty << Backup::valid << Sidecar::none << true << true << 0 << "";
        QTest::newRow("corrupt, restored") << Live::corrupt << Backup::valid << Sidecar::none << false
                                           << false << 3 << "OrvoKeyboard.sqlite.corrupt-live-";
        QTest::newRow("corrupt, no backup")
            << Live::corrupt << Backup::none << Sidecar::none << false << false << -1 << "";
        QTest::newRow("corrupt with a stray wal, restored")
            << Live::corrupt << Backup::valid << Sidecar::orphanWal << false << false << 3
            << "OrvoKeyboard.sqlite.corrupt-live-";
        QTest::newRow("data is kept")
            << Live::withData << Backup::valid << Sidecar::none << true << false << 2 << "";
        QTest::newRow("not a corruption signal")
            << Live::directory << Backup::valid << Sidecar::none << false << false << -1 << "";
    }
    void startUp() {
        QFETCH(Live, live);
        QFETCH(Backup, backup);
        QFETCH(Sidecar, sidecar);
        QFETCH(bool, usageCounters);
        QFETCH(bool, restoreFlagSet);
        QFETCH(int, expectedRecords);
        QFETCH(QString, archivePrefix);

        const QString folder = StoreTestSupport::freshFolder(QStringLiteral("recovery"));
        const QString personal = folder + QStringLiteral("/OrvoKeyboard.sqlite");
        const QString cache = folder + QStringLiteral("/PackageCache.sqlite");
        const QString garbage(8192, QLatin1Char('#'));
        switch (live) {
        case Live::missing:
            break;
        case Live::empty:
            makePersonalStore(personal, 0);
            break;
        case Live::corrupt:
            StoreTestSupport::writeFile(personal, garbage.toLatin1());
            break;
        case Live::withData:
            makePersonalStore(personal, 2);
            break;
        case Live::directory:
            QDir().mkpath(personal);
            break;
        }
        if (sidecar == Sidecar::orphanWal)
            StoreTestSupport::writeFile(personal + QStringLiteral("-wal"), "stray");
        const QString backupBase = personal + QStringLiteral(".backup-2025-02-01T10-00-00Z-AAAAAA");
        switch (backup) {
        case Backup::none:
            break;
        case Backup::valid:
            makePersonalStore(backupBase, 3);
            break;
        case Backup::emptyValid:
            makePersonalStore(backupBase, 0);
            break;
        case Backup::validWithStrayWal:
            makePersonalStore(backupBase, 3);
            attachForeignWriteAheadLog(backupBase);
            QVERIFY(DatabaseMigrator::inspectPersonalStore(backupBase).isUnreadable());
            break;
        case Backup::olderAndNewer:
            makePersonalStore(personal + QStringLiteral(".backup-2025-01-01T10-00-00Z-AAAAAA"), 1);
            makePersonalStore(backupBase, 5);
            break;
        case Backup::newerFailsIntegrityCheck:
            makePersonalStore(personal + QStringLiteral(".backup-2025-01-01T10-00-00Z-AAAAAA"), 1);
            makePersonalStore(backupBase, 5);
            damageAnUncountedTable(backupBase);
            QVERIFY(DatabaseMigrator::inspectPersonalStore(backupBase).isValidAndNonEmpty());
            QVERIFY(!DatabaseMigrator::sqliteQuickCheckPasses(backupBase));
            break;
        }
        if (usageCounters)
            AppConfig::sharedDefaults()->set(qint64(120), QStringLiteral("stats.totalWordCount"));
        if (restoreFlagSet)
            DatabaseMigrator::markPersonalEmptyRestoreSucceeded();

        const auto container = DatabaseMigrator::createModelContainer(personal, cache);
        if (expectedRecords < 0) {
            QVERIFY(!container);
            // Nothing was created over what was there.
            if (live == Live::missing)
                QVERIFY(!QFileInfo::exists(personal));
            if (live == Live::corrupt) {
                QFile file(personal);
                QVERIFY(file.open(QIODevice::ReadOnly));
                QCOMPARE(file.readAll(), garbage.toLatin1());
            }
            if (sidecar == Sidecar::orphanWal)
                QVERIFY(QFileInfo::exists(personal + QStringLiteral("-wal")));
            if (backup != Backup::none)
                QVERIFY(QFileInfo::exists(backupBase));
            return;
        }
        QVERIFY(container);
        QCOMPARE(recordCount(container), qint64(expectedRecords));
        if (!archivePrefix.isEmpty())
            QVERIFY(!StoreTestSupport::entriesStartingWith(folder, archivePrefix).isEmpty());
        // Backups are never consumed.
        if (backup != Backup::none)
            QVERIFY(QFileInfo::exists(backupBase));
        // Salvage copies live in the private temporary folder and are gone afterwards.
        QVERIFY(StoreTestSupport::entriesStartingWith(CommonKit::PrivateFiles::privateTemporaryDirectory(),
                                                      QStringLiteral("DatabaseMigratorBackupSalvage-"))
                    .isEmpty());
    }

    void emptyRestoreSetsTheFlag() {
        const QString folder = StoreTestSupport::freshFolder(QStringLiteral("flag"));
        const QString personal = folder + QStringLiteral("/OrvoKeyboard.sqlite");
        makePersonalStore(personal, 0);
        makePersonalStore(personal + QStringLiteral(".backup-x"), 2);
        AppConfig::sharedDefaults()->set(qint64(1), QStringLiteral("stats.totalWordCount"));
        QCOMPARE(DatabaseMigrator::restoreMostRecentValidPersonalBackupIfNeeded(
                     personal, PersonalRestoreTrigger::emptyOrMissingLive),
                 PersonalBackupRestoreResult::restored);
        QVERIFY(
            AppConfig::sharedDefaults()->boolValue(DatabaseMigrator::personalBackupAutoRestoreSucceededKey));
        QCOMPARE(DatabaseMigrator::restoreMostRecentValidPersonalBackupIfNeeded(
                     personal, PersonalRestoreTrigger::emptyOrMissingLive),
                 PersonalBackupRestoreResult::notAttempted);
    }

    void restoredCopyThatFailsValidationIsRolledBack() {
        const QString folder = StoreTestSupport::freshFolder(QStringLiteral("rollback"));
        const QString live = folder + QStringLiteral("/OrvoKeyboard.sqlite");
        makePersonalStore(live, 1);
        const QString broken = folder + QStringLiteral("/broken.sqlite");
        StoreTestSupport::writeFile(broken, QByteArray(4096, 'b'));
        QVERIFY(!DatabaseMigrator::restoreDatabaseFiles(broken, live,
                                                        DatabaseMigrator::archiveTag("pre-restore-live")));
        QCOMPARE(DatabaseMigrator::inspectPersonalStore(live).snapshot()->transcriptionRecordCount, 1);
        QVERIFY(StoreTestSupport::entriesStartingWith(folder,
                                                      QStringLiteral("OrvoKeyboard.sqlite.pre-restore-live"))
                    .isEmpty());
    }

    void transferUndoesWhatItDidWhenAStepFails() {
        const QString folder = StoreTestSupport::freshFolder(QStringLiteral("transfer"));
        const QString from = folder + QStringLiteral("/a.sqlite");
        const QString to = folder + QStringLiteral("/b.sqlite");
        StoreTestSupport::writeFile(from, "main");
        StoreTestSupport::writeFile(from + QStringLiteral("-wal"), "wal");
        // The destination's wal is in the way, so the second move fails.
        StoreTestSupport::writeFile(to + QStringLiteral("-wal"), "other");
        QVERIFY_THROWS_EXCEPTION(
            CommonKit::Error, DatabaseMigrator::transferDatabaseComponents(
                                  from, to, DatabaseMigrator::sqliteFileSuffixes, DatabaseArchiveMode::move));
        QVERIFY(QFileInfo::exists(from));
        QVERIFY(QFileInfo::exists(from + QStringLiteral("-wal")));
        QVERIFY(!QFileInfo::exists(to));
    }

    void damagedCacheIsArchivedAndRecreated() {
        const QString folder = StoreTestSupport::freshFolder(QStringLiteral("cache"));
        const QString personal = folder + QStringLiteral("/OrvoKeyboard.sqlite");
        const QString cache = folder + QStringLiteral("/PackageCache.sqlite");
        makePersonalStore(personal, 2);
        StoreTestSupport::writeFile(cache, QByteArray(8192, 'c'));
        StoreTestSupport::writeFile(cache + QStringLiteral("-shm"), "shm");
        const auto container = DatabaseMigrator::createModelContainer(personal, cache);
        QVERIFY(container);
        QCOMPARE(recordCount(container), 2);
        const QStringList archived =
            StoreTestSupport::entriesStartingWith(folder, QStringLiteral("PackageCache.sqlite.backup-"));
        QCOMPARE(archived.size(), 2);
        // The sidecar moves with the main file and keeps its suffix at the very end.
        const QString mainArchive = folder + QLatin1Char('/') + archived.first();
        QFile sidecar(mainArchive + QStringLiteral("-shm"));
        QVERIFY(sidecar.open(QIODevice::ReadOnly));
        QCOMPARE(sidecar.readAll(), QByteArray("shm"));
        QCOMPARE(DatabaseMigrator::inspectCacheStore(cache).kind, CacheStoreInspection::Kind::valid);
    }

    void inMemoryContainerNeedsNoFiles() {
        const auto container = DatabaseMigrator::createInMemoryModelContainer();
        QVERIFY(container);
        QVERIFY(container->isStoredInMemoryOnly());
        QCOMPARE(recordCount(container), 0);
    }

    void archiveTagForm() {
        const QString tag = DatabaseMigrator::archiveTag(QStringLiteral("backup"));
        static const QRegularExpression form(
            QStringLiteral("^backup-\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\dZ-[0-9A-F]{6}$"));
        QVERIFY2(form.match(tag).hasMatch(), qPrintable(tag));
    }
};

ORVO_TEST_MAIN(tst_StoreRecovery)
#include "tst_StoreRecovery.moc"
