#include "StoreTestSupport.h"

#include <Shared/Database/DatabaseMigrator.h>
#include <TestSupport/TestMain.h>

using namespace OrvoKeyboard;
using StoreTestSupport::execute;

namespace {

const QStringList personalTables{
    QStringLiteral(
        "CREATE TABLE ZTRANSCRIPTIONRECORD (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER)"),
    QStringLiteral("CREATE TABLE ZDICTIONARYENTRY (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER)"),
    QStringLiteral(
        "CREATE TABLE ZDICTIONARYPROFILE (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER)"),
};

const QString lifetimeTable = QStringLiteral(
    "CREATE TABLE ZLIFETIMESTATSSTATE (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZKEY VARCHAR, "
    "ZSCHEMAVERSION INTEGER, ZTOTALWORDCOUNT INTEGER, ZTOTALRECORDINGTIME FLOAT)");

} // namespace

class tst_StoreInspection : public QObject {
    Q_OBJECT

    QString m_folder;
    int m_counter = 0;
    QString path() { return m_folder + QStringLiteral("/p%1.sqlite").arg(++m_counter); }

private Q_SLOTS:
    void initTestCase() { m_folder = StoreTestSupport::freshFolder(QStringLiteral("inspection")); }

    void missingFile() { QVERIFY(DatabaseMigrator::inspectPersonalStore(path()).isMissing()); }

    void storeWithoutProfileTableIsUnreadable() {
        const QString store = path();
        QVERIFY(execute(store, personalTables.mid(0, 2)));
        const auto inspection = DatabaseMigrator::inspectPersonalStore(store);
        QVERIFY(inspection.isUnreadable());
        QVERIFY(inspection.failure()->message.contains(QLatin1String("ZDICTIONARYPROFILE")));
        QCOMPARE(inspection.failure()->category, PersonalStoreFailureCategory::unknown);
    }

    void fileThatIsNoDatabaseIsCorruption() {
        const QString store = path();
        StoreTestSupport::writeFile(store, QByteArray(8192, 'z'));
        const auto inspection = DatabaseMigrator::inspectPersonalStore(store);
        QVERIFY(inspection.isUnreadable());
        QCOMPARE(inspection.failure()->category, PersonalStoreFailureCategory::corruption);
        QVERIFY(!DatabaseMigrator::sqliteQuickCheckPasses(store));
    }

    void lifetimeUsage_data() {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<bool>("usage");
        QTest::addColumn<qint64>("pending");
        QTest::newRow("no lifetime tables") << QStringList{} << false << qint64(0);
        QTest::newRow("bookkeeping columns only")
            << QStringList{QStringLiteral("CREATE TABLE ZLIFETIMESTATSSTATE (Z_PK INTEGER PRIMARY KEY, Z_ENT "
                                          "INTEGER, Z_OPT INTEGER, ZKEY VARCHAR, ZSCHEMAVERSION INTEGER)"),
                           QStringLiteral(
                               "INSERT INTO ZLIFETIMESTATSSTATE VALUES (1, 1, 1, 'lifetime-stats', 7)")}
            << false << qint64(0);
        QTest::newRow("totals zero or null")
            << QStringList{lifetimeTable,
                           QStringLiteral(
                               "INSERT INTO ZLIFETIMESTATSSTATE VALUES (1, 1, 1, 'k', 3, 0, NULL)")}
            << false << qint64(0);
        QTest::newRow("one non-zero total")
            << QStringList{lifetimeTable,
                           QStringLiteral("INSERT INTO ZLIFETIMESTATSSTATE VALUES (1, 1, 1, 'k', 1, 0, 0.5)")}
            << true << qint64(0);
        QTest::newRow("pending mutations")
            << QStringList{QStringLiteral("CREATE TABLE ZLIFETIMESTATSMUTATION (Z_PK INTEGER PRIMARY KEY)"),
                           QStringLiteral("INSERT INTO ZLIFETIMESTATSMUTATION VALUES (1)"),
                           QStringLiteral("INSERT INTO ZLIFETIMESTATSMUTATION VALUES (2)")}
            << false << qint64(2);
        QTest::newRow("table name in other case")
            << QStringList{QStringLiteral("CREATE TABLE zLifetimeStatsMutation (Z_PK INTEGER PRIMARY KEY)"),
                           QStringLiteral("INSERT INTO zLifetimeStatsMutation VALUES (1)")}
            << false << qint64(1);
    }
    void lifetimeUsage() {
        QFETCH(QStringList, extra);
        const QString store = path();
        QVERIFY(execute(store, personalTables + extra));
        const auto inspection = DatabaseMigrator::inspectPersonalStore(store);
        QVERIFY(inspection.isValid());
        QTEST(inspection.snapshot()->lifetimeStateHasUsage, "usage");
        QTEST(inspection.snapshot()->pendingLifetimeMutationCount, "pending");
    }

    void onlyTheDefaultProfileIsEmpty() {
        const QString store = path();
        QVERIFY(execute(store,
                        personalTables + QStringList{QStringLiteral("INSERT INTO ZDICTIONARYPROFILE VALUES "
                                                                    "(1, 1, 1)")}));
        const auto inspection = DatabaseMigrator::inspectPersonalStore(store);
        QVERIFY(inspection.isValid());
        QCOMPARE(inspection.snapshot()->dictionaryProfileCount, 1);
        QVERIFY(inspection.snapshot()->isEmpty());
        QVERIFY(DatabaseMigrator::sqliteQuickCheckPasses(store));
        QVERIFY(execute(store, {QStringLiteral("INSERT INTO ZTRANSCRIPTIONRECORD VALUES (1, 1, 1)")}));
        QVERIFY(!DatabaseMigrator::inspectPersonalStore(store).snapshot()->isEmpty());
    }

    void quotedColumnNamesAreEscaped() {
        const QString store = path();
        QVERIFY(
            execute(store, personalTables +
                               QStringList{QStringLiteral("CREATE TABLE ZLIFETIMESTATSSTATE (Z_PK INTEGER "
                                                          "PRIMARY KEY, \"ZODD\"\"NAME\" INTEGER)"),
                                           QStringLiteral("INSERT INTO ZLIFETIMESTATSSTATE VALUES "
                                                          "(1, 4)")}));
        QVERIFY(DatabaseMigrator::inspectPersonalStore(store).snapshot()->lifetimeStateHasUsage);
    }

    void cacheStore() {
        const QString missing = path();
        QCOMPARE(DatabaseMigrator::inspectCacheStore(missing).kind, CacheStoreInspection::Kind::missing);
        QVERIFY(DatabaseMigrator::canOpenCacheStore(missing));
        const QString empty = path();
        QVERIFY(
            execute(empty, {QStringLiteral("CREATE TABLE ZDICTIONARYPACKAGE (Z_PK INTEGER PRIMARY KEY)")}));
        QCOMPARE(DatabaseMigrator::inspectCacheStore(empty).kind, CacheStoreInspection::Kind::valid);
        const QString garbage = path();
        StoreTestSupport::writeFile(garbage, QByteArray(4096, 'q'));
        const auto inspection = DatabaseMigrator::inspectCacheStore(garbage);
        QCOMPARE(inspection.kind, CacheStoreInspection::Kind::unreadable);
        QVERIFY(!inspection.message.isEmpty());
        QVERIFY(!DatabaseMigrator::canOpenCacheStore(garbage));
    }
};

ORVO_TEST_MAIN(tst_StoreInspection)
#include "tst_StoreInspection.moc"
