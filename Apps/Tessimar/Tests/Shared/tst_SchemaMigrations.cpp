#include "LegacyStoreFixture.h"
#include "StoreTestSupport.h"

#include <Shared/Config/AppConfig.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Models/DictionaryEntry.h>
#include <Shared/Models/DictionaryProfile.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Security/FieldEncryptor.h>
#include <Shared/Services/HistoryDebugArtifactStore.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QUuid>

using namespace OrvoKeyboard;
using namespace std::chrono_literals;

namespace {

// Records what the history maintenance was asked to do.
class RecordingMaintenance : public HistoryMaintenance {
public:
    int recoveryRequests = 0;
    int safetyNetRuns = 0;
    QString lastRecordingDirectory;

    void scheduleAudioMetadataRecovery(std::shared_ptr<ModelContainer>, const QString&) override {
        ++recoveryRequests;
    }
    QCoro::Task<> runOrphanAudioSafetyNet(std::shared_ptr<ModelContainer>, QString recordingDirectory,
                                          QDateTime) override {
        ++safetyNetRuns;
        lastRecordingDirectory = recordingDirectory;
        co_return;
    }
};

} // namespace

class tst_SchemaMigrations : public QObject {
    Q_OBJECT

    std::shared_ptr<RecordingMaintenance> m_maintenance = std::make_shared<RecordingMaintenance>();
    QString m_folder;

    void setStoredVersion(qint64 version) {
        if (version == 0)
            AppConfig::sharedDefaults()->removeObject(DatabaseMigrator::schemaVersionKey);
        else
            AppConfig::sharedDefaults()->set(version, DatabaseMigrator::schemaVersionKey);
    }

    // Opens a fixture of `version` as the program does: the container with recovery, then the migrations.
    std::shared_ptr<ModelContainer> openFixture(int fixtureVersion, qint64 storedVersion) {
        m_folder = StoreTestSupport::freshFolder(QStringLiteral("migrations"));
        const QString personal = m_folder + QStringLiteral("/OrvoKeyboard.sqlite");
        LegacyStoreFixture::write(personal, fixtureVersion);
        setStoredVersion(storedVersion);
        auto container = DatabaseMigrator::createModelContainer(
            personal, m_folder + QStringLiteral("/PackageCache.sqlite"));
        if (container)
            DatabaseMigrator::runSchemaMigrations(container, personal);
        return container;
    }

private Q_SLOTS:
    void initTestCase() {
        StoreTestSupport::useTestIdentity(QStringLiteral("migrations"));
        DatabaseMigrator::setHistoryMaintenance(m_maintenance);
        DatabaseMigrator::setOrphanSafetyNetDelay(0ms);
    }
    void init() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        StoreTestSupport::useTestIdentity(QStringLiteral("migrations"));
        HistoryDebugArtifactStore::setOverrideBaseDirectory(std::nullopt);
    }

    // A store of every earlier schema version ends at version 7 with every record readable.
    void everyOlderVersionMigrates_data() {
        QTest::addColumn<int>("fixture");
        QTest::addColumn<qint64>("stored");
        QTest::newRow("v1") << 1 << qint64(1);
        QTest::newRow("negative, like v1") << 1 << qint64(-1);
        QTest::newRow("v2") << 2 << qint64(2);
        QTest::newRow("v3") << 3 << qint64(3);
        QTest::newRow("v4") << 4 << qint64(4);
        QTest::newRow("v5") << 5 << qint64(5);
        QTest::newRow("v6") << 6 << qint64(6);
    }
    void everyOlderVersionMigrates() {
        QFETCH(int, fixture);
        QFETCH(qint64, stored);
        const auto container = openFixture(fixture, stored);
        QVERIFY(container);
        const QString problem = LegacyStoreFixture::verifyMigrated(container);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        QCOMPARE(DatabaseMigrator::persistedSchemaVersion(), 7);

        // Running again over migrated data changes nothing.
        setStoredVersion(stored);
        DatabaseMigrator::runSchemaMigrations(container, QString());
        QVERIFY2(LegacyStoreFixture::verifyMigrated(container).isEmpty(), "a second run changed the data");
    }

    void currentOrNewerVersionRunsNoDataStep_data() {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<qint64>("after");
        QTest::newRow("fresh installation") << qint64(0) << qint64(7);
        QTest::newRow("current") << qint64(7) << qint64(7);
        QTest::newRow("newer release") << qint64(9) << qint64(9);
    }
    void currentOrNewerVersionRunsNoDataStep() {
        QFETCH(qint64, stored);
        QFETCH(qint64, after);
        const auto container = openFixture(3, stored);
        QVERIFY(container);
        ModelContext context(container);
        // The stale normalised term of the fixture is left alone.
        FetchDescriptor<DictionaryEntry> stale;
        stale.predicate = Predicate::equal(QStringLiteral("normalizedTerm"), QStringLiteral("  Open   AI "));
        QCOMPARE(context.fetchCount(stale), 1);
        QCOMPARE(context.fetchCount<DictionaryProfile>(), 1);
        QCOMPARE(DatabaseMigrator::persistedSchemaVersion(), after);
    }

    // Stale data that only a step which must not run for the stored version would touch: a normalised
    // term the v3 step would rewrite, an absent source the source step would fill, an empty source no step
    // fills, and a profile named "default" under another identifier that does not count as the default
    // one. A runner starting at the wrong step changes them.
    void stepsThatMustNotRunLeaveStaleDataAlone_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("normalizes");
        QTest::addColumn<bool>("fillsSource");
        QTest::newRow("v3") << 3 << true << true;
        QTest::newRow("v4") << 4 << false << true;
        QTest::newRow("v5") << 5 << false << true;
        QTest::newRow("v6") << 6 << false << false;
    }
    void stepsThatMustNotRunLeaveStaleDataAlone() {
        QFETCH(int, version);
        QFETCH(bool, normalizes);
        QFETCH(bool, fillsSource);
        m_folder = StoreTestSupport::freshFolder(QStringLiteral("stale-steps"));
        const QString personal = m_folder + QStringLiteral("/OrvoKeyboard.sqlite");
        LegacyStoreFixture::write(personal, version);
        const QString entry =
            version >= 4
                ? QStringLiteral("INSERT INTO ZDICTIONARYENTRY (Z_ENT, Z_OPT, ZID, ZTERM, "
                                 "ZNORMALIZEDTERM, ZCREATEDAT, ZSOURCE) VALUES (2, 1, ?, ?, ?, 0, ?)")
                : QStringLiteral("INSERT INTO ZDICTIONARYENTRY (Z_ENT, Z_OPT, ZID, ZTERM, "
                                 "ZNORMALIZEDTERM, ZCREATEDAT) VALUES (2, 1, ?, ?, ?, 0)");
        const auto addEntry = [&](const QString& term, const QString& normalized, const QVariant& source) {
            QVariantList values{QUuid::createUuid().toRfc4122(), term, normalized};
            if (version >= 4)
                values << source;
            QVERIFY(StoreTestSupport::executeBound(personal, entry, values));
        };
        addEntry(QStringLiteral("Stale  Term"), QStringLiteral("stale as stored"), QVariant());
        if (version >= 4)
            addEntry(QStringLiteral("Empty Source"), QStringLiteral("empty source"), QStringLiteral(""));
        const QUuid impostor = QUuid::createUuid();
        QVERIFY(StoreTestSupport::executeBound(
            personal,
            QStringLiteral(
                "INSERT INTO ZDICTIONARYPROFILE VALUES (2, 4, 1, ?, 'default', 'star', 0, '[]', '[]')"),
            {impostor.toRfc4122()}));
        if (version >= 4)
            QVERIFY(StoreTestSupport::execute(
                personal, {QStringLiteral("DELETE FROM ZDICTIONARYPROFILE WHERE Z_PK = 1")}));
        setStoredVersion(version);
        const auto container = DatabaseMigrator::createModelContainer(
            personal, m_folder + QStringLiteral("/PackageCache.sqlite"));
        QVERIFY(container);
        DatabaseMigrator::runSchemaMigrations(container, personal);
        QCOMPARE(DatabaseMigrator::persistedSchemaVersion(), 7);

        ModelContext context(container);
        FetchDescriptor<DictionaryEntry> staleQuery;
        staleQuery.predicate = Predicate::equal(QStringLiteral("term"), QStringLiteral("Stale  Term"));
        const auto stale = context.fetch(staleQuery);
        QCOMPARE(stale.size(), size_t(1));
        QCOMPARE(stale.front()->normalizedTerm == QStringLiteral("stale as stored"), !normalizes);
        QCOMPARE(stale.front()->source,
                 fillsSource ? std::optional<QString>(QStringLiteral("manual")) : std::nullopt);
        if (version >= 4) {
            FetchDescriptor<DictionaryEntry> emptyQuery;
            emptyQuery.predicate = Predicate::equal(QStringLiteral("term"), QStringLiteral("Empty Source"));
            const auto empty = context.fetch(emptyQuery);
            QCOMPARE(empty.size(), size_t(1));
            QCOMPARE(empty.front()->source, std::optional<QString>(QString()));
            // The default profile is told by its identifier alone: the one named "default" does not count.
            QCOMPARE(context.fetchCount<DictionaryProfile>(), 2);
        }
        FetchDescriptor<DictionaryProfile> defaults;
        defaults.predicate =
            Predicate::equal(QStringLiteral("id"), QVariant::fromValue(DictionaryProfile::defaultId()));
        QCOMPARE(context.fetchCount(defaults), 1);
        FetchDescriptor<DictionaryProfile> named;
        named.predicate = Predicate::equal(QStringLiteral("id"), QVariant::fromValue(impostor));
        QCOMPARE(context.fetchCount(named), 1);
    }

    void failedStepKeepsTheVersionAndStopsLaterSteps() {
        // An alpha build must write a debug artifact per legacy record; an unwritable folder fails the step.
        StoreTestSupport::useTestIdentity(QStringLiteral("migrations"),
                                          {{QStringLiteral("AppVariant"), QStringLiteral("alpha")}});
        HistoryDebugArtifactStore::setOverrideBaseDirectory(QStringLiteral("/proc/not-writable"));
        const int recoveriesBefore = m_maintenance->recoveryRequests;
        const auto container = openFixture(2, 2);
        QVERIFY(container);
        QCOMPARE(DatabaseMigrator::persistedSchemaVersion(), 2);
        QCOMPARE(m_maintenance->recoveryRequests, recoveriesBefore);
        ModelContext context(container);
        // The source backfill did not run; the default profile is there all the same.
        QCOMPARE(context.fetchCount(FetchDescriptor<DictionaryEntry>{
                     Predicate::isNull(QStringLiteral("source")), {}, {}, {}}),
                 qint64(LegacyStoreFixture::entryCount));
        QCOMPARE(context.fetchCount<DictionaryProfile>(), 1);
        // Nothing of the failed batch was saved: the legacy blobs are still there.
        QCOMPARE(context.fetchCount(FetchDescriptor<TranscriptionRecord>{
                     Predicate::isNotNull(QStringLiteral("processingMeta")), {}, {}, {}}),
                 1);

        // Once the artifacts can be written, the next start finishes the job.
        HistoryDebugArtifactStore::setOverrideBaseDirectory(m_folder + QStringLiteral("/recordings"));
        DatabaseMigrator::runSchemaMigrations(container, QString());
        QCOMPARE(DatabaseMigrator::persistedSchemaVersion(), 7);
        const QStringList artifacts =
            QDir(m_folder + QStringLiteral("/recordings/DebugArtifacts")).entryList(QDir::Files);
        // The two records with a legacy context keep an artifact each.
        QCOMPARE(artifacts.size(), 2);
        QVERIFY(artifacts.first().endsWith(QLatin1String(".debug.json.enc")));
    }

    // The data steps are one transaction: a batch that fails after earlier batches were saved takes them
    // back too, so the store is never left half migrated; the next start migrates it whole.
    void aFailureLateInTheWalkLeavesTheStoreAsItWas() {
        constexpr int records = 3 * DatabaseMigrator::historyBatchSize;
        m_folder = StoreTestSupport::freshFolder(QStringLiteral("late-failure"));
        const QString personal = m_folder + QStringLiteral("/OrvoKeyboard.sqlite");
        LegacyStoreFixture::write(personal, 1, records);
        QVERIFY(StoreTestSupport::execute(
            personal, {QStringLiteral("CREATE TRIGGER late_failure BEFORE UPDATE ON ZTRANSCRIPTIONRECORD "
                                      "WHEN OLD.Z_PK = %1 BEGIN SELECT RAISE(ABORT, 'disk gone'); END")
                           .arg(records - 10)}));
        setStoredVersion(1);
        const auto container =
            DatabaseMigrator::createModelContainer(personal, m_folder + QStringLiteral("/cache.sqlite"));
        QVERIFY(container);
        DatabaseMigrator::runSchemaMigrations(container, personal);
        QCOMPARE(DatabaseMigrator::persistedSchemaVersion(), 1);
        const auto count = [&](const QString& condition) {
            return StoreTestSupport::queryText(
                personal, QStringLiteral("SELECT COUNT(*) FROM ZTRANSCRIPTIONRECORD WHERE ") + condition);
        };
        QCOMPARE(count(QStringLiteral("ZTEXT LIKE 'enc1:%' OR ZASRPROVIDER LIKE 'enc1:%'")),
                 QStringLiteral("0"));
        QCOMPARE(count(QStringLiteral("ZCONTEXT IS NOT NULL")), QString::number(records / 3 * 2));

        QVERIFY(StoreTestSupport::execute(personal, {QStringLiteral("DROP TRIGGER late_failure")}));
        DatabaseMigrator::runSchemaMigrations(container, personal);
        QCOMPARE(DatabaseMigrator::persistedSchemaVersion(), 7);
        const QString problem = LegacyStoreFixture::verifyMigrated(container, records);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    void alphaKeepsTheDebugSummary() {
        StoreTestSupport::useTestIdentity(QStringLiteral("migrations"),
                                          {{QStringLiteral("AppVariant"), QStringLiteral("alpha")}});
        HistoryDebugArtifactStore::setOverrideBaseDirectory(
            StoreTestSupport::freshFolder(QStringLiteral("alpha")));
        const auto container = openFixture(1, 1);
        QVERIFY(container);
        ModelContext context(container);
        FetchDescriptor<TranscriptionRecord> ordered;
        ordered.sortBy = {{QStringLiteral("createdAt"), true}};
        const auto records = context.fetch(ordered);
        const auto summary = records[0]->decodedAlphaDebugSummary();
        QVERIFY(summary);
        QCOMPARE(summary->refineKind, QStringLiteral("dictation"));
        QVERIFY(!summary->dictionaryCount);
        QVERIFY(!records[1]->alphaDebugSummary);
    }

    void unreadableLegacyBlobIsLeftAloneAndTheRestMigrates() {
        m_folder = StoreTestSupport::freshFolder(QStringLiteral("unreadable"));
        const QString personal = m_folder + QStringLiteral("/OrvoKeyboard.sqlite");
        LegacyStoreFixture::write(personal, 2, 4);
        // The fourth record's metadata was sealed under a key that no longer exists.
        const QString foreign =
            QStringLiteral("enc1:") + QString::fromLatin1(QByteArray(40, '\x11').toBase64());
        QVERIFY(StoreTestSupport::executeBound(
            personal, QStringLiteral("UPDATE ZTRANSCRIPTIONRECORD SET ZPROCESSINGMETA = ? WHERE Z_PK = 4"),
            {foreign}));
        setStoredVersion(2);
        const auto container =
            DatabaseMigrator::createModelContainer(personal, m_folder + QStringLiteral("/cache.sqlite"));
        DatabaseMigrator::runSchemaMigrations(container, personal);
        QCOMPARE(DatabaseMigrator::persistedSchemaVersion(), 7);
        ModelContext context(container);
        FetchDescriptor<TranscriptionRecord> ordered;
        ordered.sortBy = {{QStringLiteral("createdAt"), true}};
        const auto records = context.fetch(ordered);
        QCOMPARE(records.size(), size_t(4));
        QCOMPARE(records[3]->processingMeta, foreign);
        QVERIFY(records[3]->context);
        QCOMPARE(records[3]->decryptedText(), QStringLiteral("hello there world"));
        QVERIFY(!records[0]->processingMeta);
        QCOMPARE(records[0]->refinedText, QStringLiteral("hello there world"));
    }

    void blankAndSpacedTranscripts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QString>>("refined");
        QTest::newRow("spaces around a word") << QStringLiteral(" word ") << std::optional<QString>(" word ");
        QTest::newRow("spaces only") << QStringLiteral("   ") << std::optional<QString>();
    }
    void blankAndSpacedTranscripts() {
        QFETCH(QString, text);
        TranscriptionRecord record(QUuid::createUuid(), text, std::nullopt, QStringLiteral("Direct"),
                                   std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        DatabaseMigrator::backfillRefinedTextIfNeeded(record);
        QTEST(record.refinedText, "refined");
    }

    void maintenanceIsScheduledAndTheSafetyNetOnce() {
        const int before = m_maintenance->recoveryRequests;
        openFixture(6, 6);
        openFixture(6, 7);
        QCOMPARE(m_maintenance->recoveryRequests, before + 2);
        QVERIFY(DatabaseMigrator::orphanSafetyNetScheduledThisLaunch());
        QTRY_COMPARE(m_maintenance->safetyNetRuns, 1);
        QVERIFY(m_maintenance->lastRecordingDirectory.endsWith(QLatin1String("RecordingHistory")));
        QTest::qWait(50);
        QCOMPARE(m_maintenance->safetyNetRuns, 1);
    }
};

ORVO_TEST_MAIN(tst_SchemaMigrations)
#include "tst_SchemaMigrations.moc"
