#include "StoreTestSupport.h"

#include <CommonSettings/UserDefaults.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Models/LifetimeStatsMutation.h>
#include <Shared/Models/LifetimeStatsState.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Statistics/IOSLifetimeFoldActor.h>
#include <Shared/Statistics/IOSLifetimeStatsKeys.h>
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

    void writeRawRow(const LifetimeStatsSnapshot& values, qint64 schemaVersion = 1,
                     const QString& key = LifetimeStatsState::totalsKey) {
        ModelContext context(container);
        context.insert(std::make_shared<LifetimeStatsState>(key, schemaVersion, values));
        context.save();
    }
    void writeReviewRow(const ReviewLifetimeSnapshotV2& review) {
        ModelContext context(container);
        auto row = std::make_shared<LifetimeStatsState>();
        row->applyReviewLifetimeSnapshot(review);
        context.insert(row);
        context.save();
    }
    // The staged rows before the baseline: the review record, the seed frozen from it and the changes
    // staged meanwhile.
    void writeStaging(const ReviewLifetimeSnapshotV2& review, const LifetimeStatsDelta& staged) {
        writeReviewRow(review);
        writeRawRow({review.time, review.words, review.count, review.time, review.words, review.count}, 1,
                    IOSLifetimeStatsKeys::baselineSeed);
        writeRawRow({staged.totalRecordingTimeDelta, staged.totalWordCountDelta,
                     staged.totalTranscriptionsDelta, staged.dictationRecordingTimeDelta,
                     staged.dictationWordCountDelta, staged.dictationTranscriptionsDelta},
                    1, IOSLifetimeStatsKeys::prebaselineAccumulator);
    }
    std::shared_ptr<LifetimeStatsState> row(const QString& key) {
        ModelContext context(container);
        return LifetimeStatsStore::fetchState(context, key);
    }
    // Every lifetime row and pending change as stored, to compare whole states.
    QStringList everything() {
        ModelContext context(container);
        QStringList rows;
        for (const auto& state : context.fetch<LifetimeStatsState>())
            rows.append(QStringLiteral("%1 v%2: %3 %4 %5 / %6 %7 %8")
                            .arg(state->key)
                            .arg(state->schemaVersion)
                            .arg(state->totalRecordingTime)
                            .arg(state->totalWordCount)
                            .arg(state->totalTranscriptions)
                            .arg(state->dictationRecordingTime)
                            .arg(state->dictationWordCount)
                            .arg(state->dictationTranscriptions));
        for (const auto& mutation : context.fetch<LifetimeStatsMutation>())
            rows.append(QStringLiteral("change %1: %2 words")
                            .arg(mutation->id.toString())
                            .arg(mutation->totalWordCountDelta));
        return rows;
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
Q_DECLARE_METATYPE(OrvoKeyboard::ReviewLifetimeSnapshotV2)
Q_DECLARE_METATYPE(std::optional<OrvoKeyboard::ReviewLifetimeSnapshotV2>)
Q_DECLARE_METATYPE(OrvoKeyboard::LifetimeStatsDelta)
Q_DECLARE_METATYPE(std::optional<QUuid>)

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

    // ---- The staged policy's rows ----

    void theStagingFollowsTheReviewEvidence_data() {
        QTest::addColumn<std::optional<ReviewLifetimeSnapshotV2>>("stored");
        QTest::addColumn<bool>("withTotals");
        QTest::addColumn<QVariantMap>("evidence");
        QTest::addColumn<ReviewLifetimeSnapshotV2>("review");
        const QUuid session = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
        const QVariantMap evidence{{QStringLiteral("review.lifetimeDictationCount"), qint64(12)},
                                   {QStringLiteral("review.lifetimeDictationTime"), 80.5},
                                   {QStringLiteral("review.lifetimeDictationWords"), qint64(300)}};
        QTest::addRow("an empty store: the review row ends in none and holds the evidence")
            << std::optional<ReviewLifetimeSnapshotV2>() << false << evidence
            << ReviewLifetimeSnapshotV2{.count = 12, .time = 80.5, .words = 300};
        QTest::addRow("a stored count of 10 against evidence of 12 rises; the last dictation stays")
            << std::optional(ReviewLifetimeSnapshotV2{10, 95.0, 250, session, 4.5, 7}) << false << evidence
            << ReviewLifetimeSnapshotV2{12, 95.0, 300, session, 4.5, 7};
        QTest::addRow("with the totals row no seed or accumulator is made")
            << std::optional<ReviewLifetimeSnapshotV2>() << true << QVariantMap{}
            << ReviewLifetimeSnapshotV2{};
    }
    void theStagingFollowsTheReviewEvidence() {
        QFETCH(std::optional<ReviewLifetimeSnapshotV2>, stored);
        QFETCH(bool, withTotals);
        QFETCH(QVariantMap, evidence);
        QFETCH(ReviewLifetimeSnapshotV2, review);
        LifetimeFixture fixture;
        if (stored)
            fixture.writeReviewRow(*stored);
        if (withTotals)
            fixture.writeRawRow(totals(60, 200, 3, 30, 100, 2));
        CommonSettings::UserDefaults(fixture.defaults->filePath()).set(evidence);

        ModelContext context(fixture.container);
        const IOSLifetimeStartupState startup = fixture.store.initializeIOSStaging(context);
        QVERIFY(!context.hasChanges());
        QCOMPARE(startup.handles.review->reviewLifetimeSnapshot(), review);
        QCOMPARE(startup.singletonSnapshot.has_value(), withTotals);
        if (withTotals)
            QCOMPARE(*startup.singletonSnapshot, totals(60, 200, 3, 30, 100, 2));
        QVERIFY(!startup.requiresFoldRecovery);

        const auto reviewRow = fixture.row(IOSLifetimeStatsKeys::review(review.lastSessionID));
        QVERIFY(reviewRow);
        QCOMPARE(reviewRow->schemaVersion, 2);
        QCOMPARE(reviewRow->reviewLifetimeSnapshot(), review);
        const auto seed = fixture.row(IOSLifetimeStatsKeys::baselineSeed);
        const auto accumulator = fixture.row(IOSLifetimeStatsKeys::prebaselineAccumulator);
        QCOMPARE(bool(seed), !withTotals);
        QCOMPARE(bool(accumulator), !withTotals);
        QCOMPARE(bool(startup.handles.seed), !withTotals);
        if (!withTotals) {
            // Frozen from the review record as it was raised, in the totals and the dictation part.
            const LifetimeStatsSnapshot frozen{review.time, review.words, review.count,
                                               review.time, review.words, review.count};
            QCOMPARE(seed->snapshot(), frozen);
            QCOMPARE(seed->schemaVersion, 1);
            QCOMPARE(accumulator->rawDelta(), LifetimeStatsDelta{});
        }
        QCOMPARE(fixture.rows(), withTotals ? 2 : 3);
        // A second set-up finds every row and changes nothing.
        const QStringList before = fixture.everything();
        ModelContext again(fixture.container);
        fixture.store.initializeIOSStaging(again);
        QCOMPARE(fixture.everything(), before);
    }

    void theReviewKeyCarriesTheSession_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<std::optional<QUuid>>("session");
        // Whether a row written with that session gets this very key.
        QTest::addColumn<bool>("written");
        const QUuid session = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));
        QTest::addRow("none") << QStringLiteral("ios-review-lifetime-v2:none") << std::optional<QUuid>()
                              << true;
        QTest::addRow("a session in lower case")
            << QStringLiteral("ios-review-lifetime-v2:0f8fad5b-d9cb-469f-a165-70867728950e")
            << std::optional(session) << true;
        QTest::addRow("text that is no UUID")
            << QStringLiteral("ios-review-lifetime-v2:0f8fad5b") << std::optional<QUuid>() << false;
        QTest::addRow("braces are no bare UUID")
            << QStringLiteral("ios-review-lifetime-v2:{0f8fad5b-d9cb-469f-a165-70867728950e}")
            << std::optional<QUuid>() << false;
        QTest::addRow("another key") << QStringLiteral("lifetime-stats") << std::optional<QUuid>() << false;
    }
    void theReviewKeyCarriesTheSession() {
        QFETCH(QString, key);
        QFETCH(std::optional<QUuid>, session);
        QFETCH(bool, written);
        QCOMPARE(IOSLifetimeStatsKeys::reviewSession(key), session);
        LifetimeStatsState row;
        row.applyReviewLifetimeSnapshot({3, 10.0, 40, session, 2.5, 6});
        QCOMPARE(row.key == key, written);
        QCOMPARE(row.schemaVersion, 2);
        QCOMPARE(row.dictationTranscriptions, session ? 1 : 0);
        QCOMPARE(row.reviewLifetimeSnapshot(), (ReviewLifetimeSnapshotV2{3, 10.0, 40, session, 2.5, 6}));
    }

    void aReviewRowReadsNegativeAndNonFiniteFiguresAsZero() {
        LifetimeStatsState row(IOSLifetimeStatsKeys::review(std::nullopt), 2, {-1.0, -5, -2, qInf(), -7, 1});
        QCOMPARE(row.reviewLifetimeSnapshot(), ReviewLifetimeSnapshotV2{});
    }

    void leftoversCallForAFold_data() {
        QTest::addColumn<bool>("pendingChange");
        QTest::addColumn<bool>("foldAccumulator");
        QTest::addRow("nothing left over") << false << false;
        QTest::addRow("a pending change") << true << false;
        QTest::addRow("a fold accumulator") << false << true;
    }
    void leftoversCallForAFold() {
        QFETCH(bool, pendingChange);
        QFETCH(bool, foldAccumulator);
        LifetimeFixture fixture;
        fixture.writeRawRow(totals(0, 10, 1, 0, 10, 1));
        if (pendingChange)
            fixture.addPending({0, 4, 0, 0, 4, 0});
        if (foldAccumulator)
            fixture.writeRawRow({}, 1, IOSLifetimeStatsKeys::foldAccumulator);
        ModelContext context(fixture.container);
        QCOMPARE(fixture.store.initializeIOSStaging(context).requiresFoldRecovery,
                 pendingChange || foldAccumulator);
    }

    void loadingTheHandlesNeedsTheStagedRows_data() {
        QTest::addColumn<bool>("review");
        QTest::addColumn<bool>("seed");
        QTest::addColumn<bool>("accumulator");
        QTest::addColumn<bool>("withTotals");
        QTest::addColumn<bool>("loads");
        QTest::addRow("all staged rows before the baseline") << true << true << true << false << true;
        QTest::addRow("no review row") << false << true << true << true << false;
        QTest::addRow("no seed before the baseline") << true << false << true << false << false;
        QTest::addRow("no accumulator before the baseline") << true << true << false << false << false;
        QTest::addRow("after the baseline the review row suffices") << true << false << false << true << true;
    }
    void loadingTheHandlesNeedsTheStagedRows() {
        QFETCH(bool, review);
        QFETCH(bool, seed);
        QFETCH(bool, accumulator);
        QFETCH(bool, withTotals);
        QFETCH(bool, loads);
        LifetimeFixture fixture;
        if (review)
            fixture.writeReviewRow({.count = 2});
        if (seed)
            fixture.writeRawRow({}, 1, IOSLifetimeStatsKeys::baselineSeed);
        if (accumulator)
            fixture.writeRawRow({}, 1, IOSLifetimeStatsKeys::prebaselineAccumulator);
        if (withTotals)
            fixture.writeRawRow({});
        ModelContext context(fixture.container);
        try {
            const IOSLifetimeStagingHandles handles = fixture.store.loadIOSStagingHandles(context);
            QVERIFY(loads);
            QCOMPARE(handles.review->reviewLifetimeSnapshot().count, 2);
            QCOMPARE(bool(handles.seed), seed);
            QCOMPARE(bool(handles.prebaselineAccumulator), accumulator);
        } catch (const LifetimeStatsStoreError& error) {
            QVERIFY(!loads);
            QCOMPARE(error.code(), LifetimeStatsStoreError::Code::migrationNotPrepared);
        }
    }

    void theBaselineTakesOutStagedChangesAndKeepsTheLargerReview_data() {
        QTest::addColumn<qint64>("dictated");
        QTest::addColumn<qint64>("edited");
        QTest::addColumn<LifetimeStatsDelta>("staged");
        QTest::addColumn<qint64>("reviewWords");
        QTest::addColumn<LifetimeStatsSnapshot>("expected");
        QTest::addRow("history 500 (300), staged 20 (20) and review 400 give 420 and 620")
            << qint64(300) << qint64(200) << LifetimeStatsDelta{0, 20, 0, 0, 20, 0} << qint64(400)
            << totals(20, 620, 2, 10, 420, 1);
        QTest::addRow("a history above the review keeps its own dictation part")
            << qint64(300) << qint64(200) << LifetimeStatsDelta{} << qint64(100)
            << totals(20, 500, 2, 10, 300, 1);
        QTest::addRow("a staged record is taken out of the history and added on top")
            << qint64(30) << qint64(0) << LifetimeStatsDelta{10, 30, 1, 10, 30, 1} << qint64(50)
            << totals(10, 80, 1, 10, 80, 1);
    }
    void theBaselineTakesOutStagedChangesAndKeepsTheLargerReview() {
        QFETCH(qint64, dictated);
        QFETCH(qint64, edited);
        QFETCH(LifetimeStatsDelta, staged);
        QFETCH(qint64, reviewWords);
        QFETCH(LifetimeStatsSnapshot, expected);
        LifetimeFixture fixture;
        fixture.addHistory(dictated);
        if (edited > 0)
            fixture.addHistory(edited, QStringLiteral("edit"));
        fixture.writeStaging({.words = reviewWords}, staged);
        const StatsAggregates history = TestSupport::await(fixture.store.scanIOSHistory());
        QCOMPARE(history.totalWordCount, dictated + edited);

        ModelContext context(fixture.container);
        QCOMPARE(fixture.store.commitIOSBaseline(history, context), expected);
        const auto row = fixture.storedRow();
        QVERIFY(row);
        QCOMPARE(row->schemaVersion, 1);
        QCOMPARE(row->snapshot(), expected);
        QVERIFY(!fixture.row(IOSLifetimeStatsKeys::baselineSeed));
        QVERIFY(!fixture.row(IOSLifetimeStatsKeys::prebaselineAccumulator));
        QVERIFY(fixture.row(IOSLifetimeStatsKeys::review(std::nullopt)));
    }

    void aBaselineOverExistingTotalsChangesNothing() {
        LifetimeFixture fixture;
        fixture.writeStaging({.words = 400}, {0, 20, 0, 0, 20, 0});
        fixture.writeRawRow(totals(5, 50, 1, 5, 50, 1));
        const QStringList before = fixture.everything();
        ModelContext context(fixture.container);
        QCOMPARE(fixture.store.commitIOSBaseline({1, 500, 1, 1, 300, 1}, context),
                 totals(5, 50, 1, 5, 50, 1));
        QVERIFY(!context.hasChanges());
        QCOMPARE(fixture.everything(), before);
    }

    void aBaselineWithoutItsStagingIsRefused() {
        LifetimeFixture fixture;
        fixture.writeReviewRow({.words = 400});
        fixture.writeRawRow({}, 1, IOSLifetimeStatsKeys::prebaselineAccumulator);
        ModelContext context(fixture.container);
        try {
            fixture.store.commitIOSBaseline({}, context);
            QFAIL("a baseline without its seed was committed");
        } catch (const LifetimeStatsStoreError& error) {
            QCOMPARE(error.code(), LifetimeStatsStoreError::Code::migrationNotPrepared);
        }
        QVERIFY(!fixture.storedRow());
    }

    void theFoldMovesBatchesIntoTheAccumulatorThenMergesIt() {
        LifetimeFixture fixture;
        fixture.writeRawRow(totals(10, 100, 4, 10, 100, 4));
        fixture.addPending({2, 5, 1, 2, 5, 1});
        fixture.addPending({0, -30, 0, 0, -30, 0});
        fixture.addPending({3, 8, 1, 0, 0, 0});

        // A batch limit of 0 still folds one change: the first one stored.
        IOSLifetimeFoldStep step = IOSLifetimeFoldActor(fixture.container).advance(0, false);
        QCOMPARE(step.kind, IOSLifetimeFoldStep::Kind::batchFolded);
        QCOMPARE(fixture.pending(), 2);
        QCOMPARE(fixture.row(IOSLifetimeStatsKeys::foldAccumulator)->rawDelta(),
                 (LifetimeStatsDelta{2, 5, 1, 2, 5, 1}));
        QCOMPARE(fixture.storedRow()->snapshot(), totals(10, 100, 4, 10, 100, 4));

        // The accumulator keeps raw sums, below zero too; the totals change only when it is merged.
        step = IOSLifetimeFoldActor(fixture.container).advance(1, false);
        QCOMPARE(step.kind, IOSLifetimeFoldStep::Kind::batchFolded);
        QCOMPARE(fixture.row(IOSLifetimeStatsKeys::foldAccumulator)->rawDelta(),
                 (LifetimeStatsDelta{2, -25, 1, 2, -25, 1}));
        step = IOSLifetimeFoldActor(fixture.container).advance(64, false);
        QCOMPARE(step.kind, IOSLifetimeFoldStep::Kind::batchFolded);
        QCOMPARE(fixture.pending(), 0);
        QCOMPARE(fixture.storedRow()->snapshot(), totals(10, 100, 4, 10, 100, 4));

        step = IOSLifetimeFoldActor(fixture.container).advance(64, false);
        QCOMPARE(step.kind, IOSLifetimeFoldStep::Kind::completed);
        QCOMPARE(step.snapshot, totals(15, 83, 6, 12, 75, 5));
        QCOMPARE(fixture.storedRow()->snapshot(), step.snapshot);
        QVERIFY(!fixture.row(IOSLifetimeStatsKeys::foldAccumulator));

        // Nothing left: the totals as they are, and nothing written.
        const QStringList before = fixture.everything();
        step = IOSLifetimeFoldActor(fixture.container).advance(64, false);
        QCOMPARE(step.kind, IOSLifetimeFoldStep::Kind::completed);
        QCOMPARE(step.snapshot, totals(15, 83, 6, 12, 75, 5));
        QCOMPARE(fixture.everything(), before);
    }

    void aFoldWithoutTheTotalsRowIsRefused() {
        LifetimeFixture fixture;
        fixture.writeRawRow({0, 5, 0, 0, 5, 0}, 1, IOSLifetimeStatsKeys::foldAccumulator);
        try {
            IOSLifetimeFoldActor(fixture.container).advance(64, false);
            QFAIL("a fold without the totals row completed");
        } catch (const LifetimeStatsStoreError& error) {
            QCOMPARE(error.code(), LifetimeStatsStoreError::Code::migrationNotPrepared);
        }
        QCOMPARE(fixture.rows(), 1);
    }

    void anInjectedSaveFailureLeavesEveryRowAsItWas_data() {
        QTest::addColumn<bool>("pendingChanges");
        QTest::addRow("while a batch is folded") << true;
        QTest::addRow("while the accumulator is merged") << false;
    }
    void anInjectedSaveFailureLeavesEveryRowAsItWas() {
        QFETCH(bool, pendingChanges);
        LifetimeFixture fixture;
        fixture.writeRawRow(totals(10, 100, 4, 10, 100, 4));
        fixture.writeRawRow({1, 7, 1, 1, 7, 1}, 1, IOSLifetimeStatsKeys::foldAccumulator);
        if (pendingChanges) {
            fixture.addPending({2, 5, 1, 2, 5, 1});
            fixture.addPending({1, 3, 1, 1, 3, 1});
        }
        const QStringList before = fixture.everything();
        IOSLifetimeFoldActor actor(fixture.container);
        try {
            actor.advance(64, true);
            QFAIL("the injected failure did not fail the step");
        } catch (const LifetimeStatsStoreError& error) {
            QCOMPARE(error.code(), LifetimeStatsStoreError::Code::injectedIOSFoldSaveFailure);
        }
        QCOMPARE(fixture.everything(), before);
        // The same actor's context holds nothing half-made: its next step does the whole work.
        const IOSLifetimeFoldStep step = actor.advance(64, false);
        QCOMPARE(step.kind, pendingChanges ? IOSLifetimeFoldStep::Kind::batchFolded
                                           : IOSLifetimeFoldStep::Kind::completed);
        QCOMPARE(fixture.row(IOSLifetimeStatsKeys::foldAccumulator) != nullptr, pendingChanges);
        if (pendingChanges)
            QCOMPARE(fixture.row(IOSLifetimeStatsKeys::foldAccumulator)->rawDelta(),
                     (LifetimeStatsDelta{4, 15, 3, 4, 15, 3}));
        else
            QCOMPARE(step.snapshot, totals(11, 107, 5, 11, 107, 5));
    }
};

ORVO_TEST_MAIN(tst_LifetimeStatsStore)
#include "tst_LifetimeStatsStore.moc"
