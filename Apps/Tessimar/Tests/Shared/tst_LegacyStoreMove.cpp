#include "StoreTestSupport.h"

#include <Shared/Config/AppConfig.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFileInfo>

using namespace OrvoKeyboard;

class tst_LegacyStoreMove : public QObject {
    Q_OBJECT

    DatabaseMigrator::Migration migration() { return DatabaseMigrator::standardFileMigrations().first(); }

    QString lockPath() {
        return QFileInfo(migration().to).absolutePath() +
               QStringLiteral("/.migration-dbMigratedToAppGroup.lock");
    }

    void clean() {
        const DatabaseMigrator::Migration move = migration();
        AppConfig::sharedDefaults()->removeObject(move.flagKey);
        QDir(QFileInfo(move.to).absolutePath()).removeRecursively();
        DatabaseMigrator::removeDatabaseComponents(move.from, DatabaseMigrator::sqliteFileSuffixes);
    }

    static QByteArray read(const QString& path) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

private Q_SLOTS:
    void initTestCase() { StoreTestSupport::useTestIdentity(QStringLiteral("legacymove")); }
    void init() { clean(); }

    void standardMoveGoesIntoTheDatabaseFolder() {
        const auto move = migration();
        QCOMPARE(QFileInfo(move.from).fileName(), QStringLiteral("OrvoKeyboard.sqlite"));
        QCOMPARE(QFileInfo(move.to).absolutePath(),
                 QFileInfo(move.from).absolutePath() + QStringLiteral("/Database"));
        QCOMPARE(move.flagKey, QStringLiteral("dbMigratedToAppGroup"));
    }

    void nothingToMoveSetsTheFlagWithoutALock() {
        DatabaseMigrator::migrate(migration());
        QVERIFY(AppConfig::sharedDefaults()->boolValue(migration().flagKey));
        QVERIFY(!QFileInfo::exists(lockPath()));
    }

    void flagSetTouchesNothing() {
        StoreTestSupport::writeFile(migration().from, "legacy");
        AppConfig::sharedDefaults()->set(true, migration().flagKey);
        DatabaseMigrator::migrate(migration());
        QCOMPARE(read(migration().from), QByteArray("legacy"));
        QVERIFY(!QFileInfo::exists(migration().to));
    }

    void mainFileWithoutSidecarsMoves() {
        StoreTestSupport::writeFile(migration().from, "legacy");
        DatabaseMigrator::migrate(migration());
        QCOMPARE(read(migration().to), QByteArray("legacy"));
        QVERIFY(!QFileInfo::exists(migration().from));
        QVERIFY(AppConfig::sharedDefaults()->boolValue(migration().flagKey));
        QCOMPARE(StoreTestSupport::modeOf(lockPath()), 0600u);
        QCOMPARE(StoreTestSupport::modeOf(QFileInfo(migration().to).absolutePath()), 0700u);
    }

    void sidecarsMoveWithTheMainFile() {
        StoreTestSupport::writeFile(migration().from, "legacy");
        StoreTestSupport::writeFile(migration().from + QStringLiteral("-wal"), "wal");
        DatabaseMigrator::migrate(migration());
        QCOMPARE(read(migration().to + QStringLiteral("-wal")), QByteArray("wal"));
        QVERIFY(!QFileInfo::exists(migration().from + QStringLiteral("-wal")));
    }

    void storeAtTheNewPlaceIsKeptAsABackup() {
        StoreTestSupport::writeFile(migration().from, "legacy");
        QDir().mkpath(QFileInfo(migration().to).absolutePath());
        StoreTestSupport::writeFile(migration().to, "newer");
        StoreTestSupport::writeFile(migration().to + QStringLiteral("-shm"), "newer-shm");
        DatabaseMigrator::migrate(migration());
        QCOMPARE(read(migration().to), QByteArray("legacy"));
        QVERIFY(!QFileInfo::exists(migration().to + QStringLiteral("-shm")));
        const QString folder = QFileInfo(migration().to).absolutePath();
        const QStringList backups =
            StoreTestSupport::entriesStartingWith(folder, QStringLiteral("OrvoKeyboard.sqlite.backup-"));
        QCOMPARE(backups.size(), 2);
        for (const QString& name : backups)
            QCOMPARE(read(folder + QLatin1Char('/') + name),
                     name.endsWith(QLatin1String("-shm")) ? QByteArray("newer-shm") : QByteArray("newer"));
    }

    void failedCopyLeavesBothCopiesInPlace() {
        StoreTestSupport::writeFile(migration().from, "legacy");
        // A write-ahead log that cannot be copied makes the move fail after the main file was copied.
        QDir().mkpath(migration().from + QStringLiteral("-wal"));
        QDir().mkpath(QFileInfo(migration().to).absolutePath());
        StoreTestSupport::writeFile(migration().to, "newer");
        DatabaseMigrator::migrate(migration());
        QCOMPARE(read(migration().from), QByteArray("legacy"));
        QCOMPARE(read(migration().to), QByteArray("newer"));
        QVERIFY(StoreTestSupport::entriesStartingWith(QFileInfo(migration().to).absolutePath(),
                                                      QStringLiteral("OrvoKeyboard.sqlite.backup-"))
                    .isEmpty());
        QVERIFY(!AppConfig::sharedDefaults()->boolValue(migration().flagKey));
        QDir(migration().from + QStringLiteral("-wal")).removeRecursively();
    }

    void twoProcessesMoveTheStoreOnce() {
        const QByteArray legacy(64 * 1024, 'L');
        StoreTestSupport::writeFile(migration().from, legacy);
        QDir().mkpath(QFileInfo(migration().to).absolutePath());
        // Both start while the lock is held, so both wait for it and only the first one moves.
        QCOMPARE(StoreTestSupport::runContending(QStringLiteral("legacymove"), lockPath(),
                                                 {QStringLiteral("legacy-move")}, 2),
                 (QList<int>{0, 0}));
        QCOMPARE(read(migration().to), legacy);
        QVERIFY(!QFileInfo::exists(migration().from));
        QVERIFY(AppConfig::sharedDefaults()->boolValue(migration().flagKey));
        QVERIFY(StoreTestSupport::entriesStartingWith(QFileInfo(migration().to).absolutePath(),
                                                      QStringLiteral("OrvoKeyboard.sqlite.backup-"))
                    .isEmpty());
    }
};

ORVO_TEST_MAIN(tst_LegacyStoreMove)
#include "tst_LegacyStoreMove.moc"
