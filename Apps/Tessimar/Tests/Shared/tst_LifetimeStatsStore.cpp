#include "StoreTestSupport.h"

#include <CommonSettings/UserDefaults.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Models/LifetimeStatsMutation.h>
#include <Shared/Models/LifetimeStatsState.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Statistics/LifetimeStatsStore.h>
#include <Shared/Statistics/LifetimeStatsStoreError.h>
#include <Shared/Statistics/SharedStatsMutationError.h>
#include <Shared/Statistics/StatsAggregates.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

using namespace OrvoKeyboard;

namespace {

// A real store and a real settings file holding the review evidence, with the lock beside them.
struct LifetimeFixture {
    QString folder = StoreTestSupport::freshFolder(QStringLiteral("lifetime"));
    QString lockPath = folder + QStringLiteral("/stats-mutation.lock");
    std::shared_ptr<CommonSettings::UserDefaults> defaults =
        std::make_shared<CommonSettings::UserDefaults>(folder + QStringLiteral("/shared.conf"));
    std::shared_ptr<ModelContainer> container = DatabaseMigrator::openFullContainer(
        folder + QStringLiteral("/personal.sqlite"), folder + QStringLiteral("/cache.sqlite"));
    LifetimeStatsStore store{container, defaults};

    void addHistory(qint64 words, std::optional<QString> recordingMode = std::nullopt, double duration = 10) {
        ModelContext context(container);
        auto record = std::make_shared<TranscriptionRecord>(
            QUuid::createUuid(), QStringLiteral("w"), std::nullopt, QStringLiteral("Direct"), std::nullopt,
            duration, std::move(recordingMode), std::nullopt);
        record->wordCount = words;
        context.insert(record);
        context.save();
    }

    void deleteHistory() {
        ModelContext context(container);
        for (const auto& record : context.fetch<TranscriptionRecord>())
            context.remove(record);
        context.save();
    }

    void addPending(const LifetimeStatsDelta& delta) {
        ModelContext context(container);
        context.insert(std::make_shared<LifetimeStatsMutation>(QUuid::createUuid(), delta));
        context.save();
    }

    void writeRawRow(const LifetimeStatsSnapshot& values, qint64 schemaVersion = 1) {
        ModelContext context(container);
        context.insert(
            std::make_shared<LifetimeStatsState>(LifetimeStatsState::totalsKey, schemaVersion, values));
        context.save();
    }

    LifetimeStatsSnapshot prepare() { return TestSupport::await(store.prepare(lockPath)); }

    // The stored row as it is, unsanitised.
    std::shared_ptr<LifetimeStatsState> storedRow() {
        ModelContext context(container);
        return LifetimeStatsStore::fetchState(context, LifetimeStatsState::totalsKey);
    }

    qint64 rows() {
        ModelContext context(container);
        return context.fetchCount<LifetimeStatsState>();
    }
    qint64 pending() {
        ModelContext context(container);
        return context.fetchCount<LifetimeStatsMutation>();
    }
};

LifetimeStatsSnapshot totals(double time, qint64 words, qint64 count, double dictationTime,
                             qint64 dictationWords, qint64 dictationCount) {
    return {time, words, count, dictationTime, dictationWords, dictationCount};
}

} // namespace

Q_DECLARE_METATYPE(OrvoKeyboard::LifetimeStatsSnapshot)

class tst_LifetimeStatsStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { StoreTestSupport::useTestIdentity(QStringLiteral("lifetimestatsstore")); }

    void aFirstPreparationSeedsFromHistoryAndReviewEvidence_data() {
        QTest::addColumn<QList<qint64>>("dictations");
        QTest::addColumn<QList<qint64>>("edits");
        QTest::addColumn<QVariantMap>("evidence");
        QTest::addColumn<LifetimeStatsSnapshot>("expected");
        QTest::addRow("no history and no evidence gives zeros")
            << QList<qint64>{} << QList<qint64>{} << QVariantMap{} << LifetimeStatsSnapshot{};
        QTest::addRow("100 words (60 dictated) against evidence of 80 gives 80 and 120")
            << QList<qint64>{60} << QList<qint64>{40}
            << QVariantMap{{QStringLiteral("review.lifetimeDictationWords"), qint64(80)}}
            << totals(20, 120, 2, 10, 80, 1);
        QTest::addRow("5 dictations against evidence of 3 gives 5")
            << QList<qint64>{1, 1, 1, 1, 1} << QList<qint64>{}
            << QVariantMap{{QStringLiteral("review.lifetimeDictationCount"), qint64(3)}}
            << totals(50, 5, 5, 50, 5, 5);
        QTest::addRow("evidence above history raises the dictation part and the totals")
            << QList<qint64>{2} << QList<qint64>{}
            << QVariantMap{{QStringLiteral("review.lifetimeDictationCount"), qint64(4)},
                           {QStringLiteral("review.lifetimeDictationTime"), 90.5}}
            << totals(90.5, 2, 4, 90.5, 2, 4);
        QTest::addRow("negative and non-finite evidence reads as 0")
            << QList<qint64>{} << QList<qint64>{}
            << QVariantMap{{QStringLiteral("review.lifetimeDictationCount"), qint64(-4)},
                           {QStringLiteral("review.lifetimeDictationTime"), qInf()},
                           {QStringLiteral("review.lifetimeDictationWords"), qint64(-9)}}
            << LifetimeStatsSnapshot{};
    }
    void aFirstPreparationSeedsFromHistoryAndReviewEvidence() {
        QFETCH(QList<qint64>, dictations);
        QFETCH(QList<qint64>, edits);
        QFETCH(QVariantMap, evidence);
        QFETCH(LifetimeStatsSnapshot, expected);
        LifetimeFixture fixture;
        for (const qint64 words : dictations)
            fixture.addHistory(words);
        for (const qint64 words : edits)
            fixture.addHistory(words, QStringLiteral("edit"));
        // Written by the other program, after this one read the file.
        CommonSettings::UserDefaults(fixture.defaults->filePath()).set(evidence);

        QCOMPARE(fixture.prepare(), expected);
        const auto row = fixture.storedRow();
        QVERIFY(row);
        QCOMPARE(row->schemaVersion, 1);
        QCOMPARE(row->snapshot(), expected);
        QCOMPARE(fixture.rows(), 1);
    }

    void aLaterPreparationKeepsTheTotalsAndFoldsWhatIsPending() {
        LifetimeFixture fixture;
        fixture.addHistory(30);
        QCOMPARE(fixture.prepare(), totals(10, 30, 1, 10, 30, 1));
        fixture.deleteHistory();
        fixture.addPending({2.5, 7, 1, 2.5, 7, 1});
        QCOMPARE(fixture.prepare(), totals(12.5, 37, 2, 12.5, 37, 2));
        QCOMPARE(fixture.pending(), 0);
        QCOMPARE(fixture.rows(), 1);
    }

    void aStoredRowOutOfRangeIsSavedBackSanitised_data() {
        QTest::addColumn<bool>("throughPreparation");
        QTest::addRow("by a preparation") << true;
        QTest::addRow("by a verification") << false;
    }
    void aStoredRowOutOfRangeIsSavedBackSanitised() {
        QFETCH(bool, throughPreparation);
        LifetimeFixture fixture;
        fixture.writeRawRow(totals(5, -12, 2, 5, 0, 1), 7);
        const LifetimeStatsSnapshot expected = totals(5, 0, 2, 5, 0, 1);
        if (throughPreparation)
            QCOMPARE(fixture.prepare(), expected);
        else
            QCOMPARE(fixture.store.verifyReadyAssumingLock(), expected);
        const auto row = fixture.storedRow();
        QCOMPARE(row->totalWordCount, 0);
        QCOMPARE(row->schemaVersion, 1);
    }

    void aFoldAddsThePendingChangesOnce_data() {
        QTest::addColumn<QList<qint64>>("wordDeltas");
        QTest::addColumn<qint64>("words");
        QTest::addColumn<bool>("folded");
        QTest::addRow("nothing pending saves nothing") << QList<qint64>{} << qint64(10) << false;
        QTest::addRow("pending changes are added") << QList<qint64>{5, 7} << qint64(22) << true;
        QTest::addRow("changes that sum below zero leave 0") << QList<qint64>{-8, -9} << qint64(0) << true;
        QTest::addRow("a negative change cancels a positive one in any order")
            << QList<qint64>{-15, 6} << qint64(1) << true;
    }
    void aFoldAddsThePendingChangesOnce() {
        QFETCH(QList<qint64>, wordDeltas);
        QFETCH(qint64, words);
        QFETCH(bool, folded);
        LifetimeFixture fixture;
        fixture.writeRawRow(totals(0, 10, 1, 0, 10, 1));
        for (const qint64 delta : wordDeltas)
            fixture.addPending({0, delta, 0, 0, delta, 0});
        const auto before = fixture.storedRow();
        const LifetimeStatsFoldResult result = fixture.store.foldPendingMutationsWithResultAssumingLock();
        QCOMPARE(result.folded, folded);
        QCOMPARE(result.snapshot.totalWordCount, words);
        QCOMPARE(result.snapshot.dictationWordCount, words);
        QCOMPARE(fixture.storedRow()->snapshot(), result.snapshot);
        QCOMPARE(fixture.pending(), 0);
        // Folding again finds nothing more.
        QVERIFY(!fixture.store.foldPendingMutationsWithResultAssumingLock().folded);
    }

    void anEqualContributionInsertsNoChange() {
        LifetimeFixture fixture;
        ModelContext context(fixture.container);
        const StatsAggregates same{12.5, 30, 1, 12.5, 30, 1};
        fixture.store.insertMutationAssumingLock(same, same, context);
        QVERIFY(!context.hasChanges());
        fixture.store.insertMutationAssumingLock(same, StatsAggregates{12.5, 25, 1, 12.5, 25, 1}, context);
        context.save();
        ModelContext fresh(fixture.container);
        const auto rows = fresh.fetch<LifetimeStatsMutation>();
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows.front()->delta(), (LifetimeStatsDelta{0, -5, 0, 0, -5, 0}));
    }

    void withoutTheTotalsRowNothingIsCreated() {
        LifetimeFixture fixture;
        for (const auto& attempt : std::vector<std::function<void()>>{
                 [&fixture] { fixture.store.verifyReadyAssumingLock(); },
                 [&fixture] { fixture.store.foldPendingMutationsWithResultAssumingLock(); }}) {
            try {
                attempt();
                QFAIL("the store was ready");
            } catch (const LifetimeStatsStoreError& error) {
                QCOMPARE(error.code(), LifetimeStatsStoreError::Code::migrationNotPrepared);
            }
        }
        QCOMPARE(fixture.rows(), 0);
    }

    void aPreparationThatCannotTakeTheLockCreatesNothing() {
        LifetimeFixture fixture;
        StoreTestSupport::writeFile(fixture.folder + QStringLiteral("/occupied"), "file");
        QVERIFY_THROWS_EXCEPTION(
            SharedStatsMutationError,
            TestSupport::await(fixture.store.prepare(fixture.folder + QStringLiteral("/occupied/s.lock"))));
        QCOMPARE(fixture.rows(), 0);
    }
};

ORVO_TEST_MAIN(tst_LifetimeStatsStore)
#include "tst_LifetimeStatsStore.moc"
