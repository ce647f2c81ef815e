#include "StatsServiceFixture.h"
#include "StoreTestSupport.h"

#include <CommonKit/FileLock.h>
#include <Shared/Models/LifetimeStatsMutation.h>
#include <Shared/Statistics/IOSLifetimeStatsKeys.h>
#include <Shared/Statistics/LifetimeStatsStoreError.h>
#include <Shared/Statistics/ReviewLifetimeSnapshotV2.h>
#include <Shared/Statistics/StagedLifetimeTotals.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/PrivateSession.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>

using namespace StatsServiceTesting;
using namespace std::chrono_literals;

namespace {

const QUuid session = QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"));

// The statistics service under the staged lifetime policy, over the fixture's store.
struct StagedFixture : Fixture {
    StagedFixture() { childIdentity = QStringLiteral("stagedlifetime"); }

    // A program that already ran: no maintenance, no review migration.
    void markMigrated() {
        markConfigured(60);
        defaults->set(QVariantMap{{QStringLiteral("review.migrated.v1"), true},
                                  {QStringLiteral("review.ahaMomentMigrated.v1"), true}});
    }

    void insertRow(const QString& key, const LifetimeStatsSnapshot& values, qint64 schemaVersion = 1) {
        ModelContext context(container);
        context.insert(std::make_shared<LifetimeStatsState>(key, schemaVersion, values));
        context.save();
    }
    void insertReview(const ReviewLifetimeSnapshotV2& review) {
        ModelContext context(container);
        auto row = std::make_shared<LifetimeStatsState>();
        row->applyReviewLifetimeSnapshot(review);
        context.insert(row);
        context.save();
    }
    // A committed baseline of `words` (all dictated, one second each) with `pending` changes of `delta`
    // each left by the helper.
    void baselineWithPending(qint64 words, int pending, const LifetimeStatsDelta& delta) {
        insertRow(LifetimeStatsState::totalsKey, {double(words), words, words, double(words), words, words});
        insertReview({});
        ModelContext context(container);
        for (int i = 0; i < pending; ++i)
            context.insert(std::make_shared<LifetimeStatsMutation>(QUuid::createUuid(), delta));
        context.save();
    }
    std::shared_ptr<LifetimeStatsState> stagedRow(const QString& key) {
        ModelContext context(container);
        return LifetimeStatsStore::fetchState(context, key);
    }
    qint64 pending() {
        ModelContext context(container);
        return context.fetchCount<LifetimeStatsMutation>();
    }
    // The mirror of the review record in the shared settings.
    std::optional<ReviewLifetimeSnapshotV2> mirror() {
        defaults->synchronize();
        const std::optional<QByteArray> data = defaults->data(QStringLiteral("review.lifetimeSnapshot.v2"));
        if (!data)
            return std::nullopt;
        return ReviewLifetimeSnapshotV2::fromJson(QJsonDocument::fromJson(*data).object());
    }

    StagedLifetimeTotals& staged() { return *service->stagedLifetime(); }
    void configureStaged(bool importReady, std::shared_ptr<ModelContext> context) {
        service->configure(std::move(context), LifetimeStatsPolicy::stagedIOS(store), importReady);
    }
    void settleFold() { TestSupport::await(staged().iosLifetimeFoldTask().finished()); }
};

} // namespace

Q_DECLARE_METATYPE(OrvoKeyboard::ReviewLifetimeSnapshotV2)
Q_DECLARE_METATYPE(std::optional<OrvoKeyboard::ReviewLifetimeSnapshotV2>)
Q_DECLARE_METATYPE(QList<std::chrono::milliseconds>)

class tst_StagedLifetimePolicy : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { StoreTestSupport::useTestIdentity(QStringLiteral("stagedlifetime")); }
    void cleanup() { TestSupport::CapturingLog::uninstall(); }

    // ---- Staging and baseline ----

    void configurationStagesTheReviewAndCommitsTheBaseline_data() {
        QTest::addColumn<std::optional<ReviewLifetimeSnapshotV2>>("stored");
        QTest::addColumn<QVariantMap>("evidence");
        QTest::addColumn<qint64>("dictated");
        QTest::addColumn<qint64>("edited");
        QTest::addColumn<qint64>("stagedWords");
        QTest::addColumn<bool>("importReady");
        QTest::addColumn<ReviewLifetimeSnapshotV2>("review");
        QTest::addColumn<qint64>("totalWords");
        QTest::addColumn<qint64>("dictationWords");
        const QVariantMap evidence{{QStringLiteral("review.lifetimeDictationCount"), qint64(12)},
                                   {QStringLiteral("review.lifetimeDictationTime"), 80.5},
                                   {QStringLiteral("review.lifetimeDictationWords"), qint64(300)}};
        QTest::addRow("an empty store before the import: the review row ends in none, no baseline")
            << std::optional<ReviewLifetimeSnapshotV2>() << evidence << qint64(0) << qint64(0) << qint64(0)
            << false << ReviewLifetimeSnapshotV2{.count = 12, .time = 80.5, .words = 300} << qint64(-1)
            << qint64(-1);
        QTest::addRow(
            "a stored count of 10 against evidence of 12 rises; its session and last dictation stay")
            << std::optional(ReviewLifetimeSnapshotV2{10, 95.0, 250, session, 4.5, 7}) << evidence
            << qint64(0) << qint64(0) << qint64(0) << false
            << ReviewLifetimeSnapshotV2{12, 95.0, 300, session, 4.5, 7} << qint64(-1) << qint64(-1);
        QTest::addRow("history 500 (300), staged 20 (20) and review 400 give 420 and 620")
            << std::optional<ReviewLifetimeSnapshotV2>()
            << QVariantMap{{QStringLiteral("review.lifetimeDictationWords"), qint64(400)}} << qint64(300)
            << qint64(200) << qint64(20) << true << ReviewLifetimeSnapshotV2{.words = 400} << qint64(620)
            << qint64(420);
    }
    void configurationStagesTheReviewAndCommitsTheBaseline() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        QFETCH(std::optional<ReviewLifetimeSnapshotV2>, stored);
        QFETCH(QVariantMap, evidence);
        QFETCH(qint64, dictated);
        QFETCH(qint64, edited);
        QFETCH(qint64, stagedWords);
        QFETCH(bool, importReady);
        QFETCH(ReviewLifetimeSnapshotV2, review);
        QFETCH(qint64, totalWords);
        QFETCH(qint64, dictationWords);
        StagedFixture fixture;
        QVERIFY(fixture.listen());
        fixture.markMigrated();
        fixture.defaults->set(evidence);
        if (stored)
            fixture.insertReview(*stored);
        if (dictated > 0)
            fixture.save({fixture.record(dictated, 10.0),
                          fixture.record(edited, 10.0, std::nullopt, QStringLiteral("edit"))});
        if (stagedWords > 0)
            fixture.insertRow(IOSLifetimeStatsKeys::prebaselineAccumulator,
                              {0, stagedWords, 0, 0, stagedWords, 0});
        StatsService& service = fixture.make();
        service.setAnnouncementChannel(fixture.mainChannel.get());
        fixture.configureStaged(importReady, fixture.mainContext);
        fixture.settle();

        StagedLifetimeTotals& staged = fixture.staged();
        QCOMPARE(staged.iosLifetimeHistoryImportReady(), importReady);
        QVERIFY(staged.iosLifetimeStagingHandles());
        QCOMPARE(staged.iosLifetimeStagingHandles()->review->reviewLifetimeSnapshot(), review);
        const auto reviewRow = fixture.stagedRow(IOSLifetimeStatsKeys::review(review.lastSessionID));
        QVERIFY(reviewRow);
        QCOMPARE(reviewRow->reviewLifetimeSnapshot(), review);
        // The review record is mirrored in the shared settings, as JSON and as its three figures.
        QCOMPARE(fixture.mirror(), std::optional(review));
        QCOMPARE(fixture.defaults->integer(QStringLiteral("review.lifetimeDictationCount")), review.count);
        QCOMPARE(fixture.defaults->doubleValue(QStringLiteral("review.lifetimeDictationTime")), review.time);
        QCOMPARE(fixture.defaults->integer(QStringLiteral("review.lifetimeDictationWords")), review.words);

        const bool baseline = totalWords >= 0;
        QCOMPARE(staged.iosLifetimeBaselineExists(), baseline);
        QCOMPARE(service.isLifetimeStatsReady(), baseline);
        QCOMPARE(bool(fixture.lifetimeRow()), baseline);
        QCOMPARE(bool(fixture.stagedRow(IOSLifetimeStatsKeys::baselineSeed)), !baseline);
        QCOMPARE(bool(fixture.stagedRow(IOSLifetimeStatsKeys::prebaselineAccumulator)), !baseline);
        QCOMPARE(bool(staged.iosLifetimeStagingHandles()->seed), !baseline);
        QCOMPARE(bool(staged.iosLifetimeStagingHandles()->prebaselineAccumulator), !baseline);
        QCOMPARE(fixture.announcements(), baseline ? 1 : 0);
        if (baseline) {
            QCOMPARE(fixture.lifetimeRow()->totalWordCount, totalWords);
            QCOMPARE(fixture.lifetimeRow()->dictationWordCount, dictationWords);
            QCOMPARE(service.lifetimeTotalWordCount(), totalWords);
            QCOMPARE(service.lifetimeDictationWordCount(), dictationWords);
        } else {
            // The frozen review figures wait for the baseline.
            const auto seed = fixture.stagedRow(IOSLifetimeStatsKeys::baselineSeed);
            QCOMPARE(seed->dictationWordCount, review.words);
            QCOMPARE(seed->totalTranscriptions, review.count);
        }
    }

    void aHelperCommitDuringTheScanRestartsTheBaseline_data() {
        QTest::addColumn<QList<std::chrono::milliseconds>>("delays");
        QTest::addRow("with no attempt left there is no baseline") << QList<std::chrono::milliseconds>{};
        QTest::addRow("the next attempt counts the helper's dictation")
            << QList<std::chrono::milliseconds>{1s};
    }
    void aHelperCommitDuringTheScanRestartsTheBaseline() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        QFETCH(QList<std::chrono::milliseconds>, delays);
        StagedFixture fixture;
        QVERIFY(fixture.listen());
        fixture.markMigrated();
        const auto history = std::vector{fixture.record(100, 10.0)};
        fixture.save(history);
        fixture.setCounters(StatsAggregates::compute(history));
        StatsService& service = fixture.make(delays);
        service.setAnnouncementChannel(fixture.mainChannel.get());
        int scans = 0;
        int childExit = -1;
        fixture.afterAggregation = [&]() -> QCoro::Task<> {
            // The helper commits a dictation while its lifetime store is not ready: the counters alone.
            if (scans++ == 0)
                childExit = runChild({QStringLiteral("stats-dictation"), fixture.folder, QStringLiteral("30"),
                                      QStringLiteral("plain")});
            co_return;
        };
        const auto log = TestSupport::CapturingLog::install();
        fixture.configureStaged(true, fixture.mainContext);
        fixture.settle();
        QCOMPARE(childExit, 0);
        QCOMPARE(scans, delays.size() + 1);
        QCOMPARE(fixture.slept, delays);
        QCOMPARE(service.totalWordCount(), 100);
        if (delays.isEmpty()) {
            QCOMPARE(
                log->countContaining(QStringLiteral("iOS lifetime baseline failed after bounded retries: ")),
                1);
            QCOMPARE(log->countContaining(QStringLiteral("baselineChanged")), 1);
            QVERIFY(!fixture.lifetimeRow());
            QVERIFY(fixture.stagedRow(IOSLifetimeStatsKeys::baselineSeed));
            QVERIFY(!service.isLifetimeStatsReady());
            QCOMPARE(fixture.announcements(), 0);
        } else {
            QCOMPARE(log->countContaining(QStringLiteral("iOS lifetime baseline failed")), 0);
            QCOMPARE(fixture.lifetimeRow()->totalWordCount, 130);
            QCOMPARE(service.lifetimeTotalWordCount(), 130);
            QVERIFY(service.isLifetimeStatsReady());
            QCOMPARE(fixture.announcements(), 1);
        }
    }

    void theBaselineWaitsForTheLockOffTheMainThread() {
        StagedFixture fixture;
        fixture.markMigrated();
        {
            ModelContext context(fixture.container);
            for (int i = 0; i < 2000; ++i)
                context.insert(fixture.record(2, 1.0));
            context.save();
        }
        QProcess holder;
        QVERIFY(StoreTestSupport::holdLockElsewhere(holder, childIdentity, fixture.lockPath));
        StatsService& service = fixture.make();
        fixture.configureStaged(true, fixture.mainContext);
        // The scan takes no lock; the baseline's last check and commit wait for it on a worker thread.
        QVERIFY(QTest::qWaitFor([&] { return TestSupport::flockWaiters(fixture.lockPath) == 1; }, 60000));
        bool queuedCallRan = false;
        QMetaObject::invokeMethod(
            this, [&queuedCallRan] { queuedCallRan = true; }, Qt::QueuedConnection);
        QVERIFY(QTest::qWaitFor([&] { return queuedCallRan; }));
        QVERIFY(!service.isLifetimeStatsReady());
        QVERIFY(!fixture.lifetimeRow());
        holder.kill();
        holder.waitForFinished();
        QVERIFY(QTest::qWaitFor([&] { return service.isLifetimeStatsReady(); }, 60000));
        QCOMPARE(service.lifetimeTotalWordCount(), 4000);
    }

    // ---- The fold ----

    void theFoldMovesBatchesAndPublishesOnce() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        StagedFixture fixture;
        QVERIFY(fixture.listen());
        fixture.markMigrated();
        fixture.baselineWithPending(1000, 130, {1, 2, 1, 1, 2, 1});
        StatsService& service = fixture.make();
        service.setAnnouncementChannel(fixture.mainChannel.get());
        int steps = 0;
        // After the first step: pending changes, the accumulator's words, the stored and the shown totals.
        QList<qint64> afterFirstStep;
        fixture.afterIOSFoldStep = [&]() -> QCoro::Task<> {
            if (++steps == 1)
                afterFirstStep = {fixture.pending(),
                                  fixture.stagedRow(IOSLifetimeStatsKeys::foldAccumulator)->totalWordCount,
                                  fixture.lifetimeRow()->totalWordCount,
                                  fixture.service->isLifetimeStatsReady()};
            co_return;
        };
        fixture.configureStaged(true, fixture.mainContext);
        // The stored totals show at once; the fold runs for the pending changes.
        QCOMPARE(service.lifetimeTotalWordCount(), 1000);
        QVERIFY(!service.isLifetimeStatsReady());
        QVERIFY(fixture.staged().iosLifetimeFoldNeedsRecovery());
        fixture.settleFold();
        // 64 changes per step move into the accumulator; the totals wait for the last step.
        QCOMPARE(afterFirstStep, (QList<qint64>{66, 128, 1000, 0}));
        QCOMPARE(steps, 4);
        QVERIFY(service.isLifetimeStatsReady());
        QVERIFY(!fixture.staged().iosLifetimeFoldNeedsRecovery());
        QCOMPARE(service.lifetimeTotalWordCount(), 1260);
        QCOMPARE(service.lifetimeDictationTranscriptions(), 1130);
        QCOMPARE(fixture.lifetimeRow()->totalWordCount, 1260);
        QCOMPARE(fixture.pending(), 0);
        QVERIFY(!fixture.stagedRow(IOSLifetimeStatsKeys::foldAccumulator));
        QCOMPARE(fixture.announcements(), 1);
    }

    void aNewerRequestDuringAFoldRunsItAgain() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        StagedFixture fixture;
        QVERIFY(fixture.listen());
        fixture.markMigrated();
        fixture.baselineWithPending(1000, 0, {});
        fixture.insertRow(IOSLifetimeStatsKeys::foldAccumulator, {0, 5, 0, 0, 5, 0});
        StatsService& service = fixture.make();
        service.setAnnouncementChannel(fixture.mainChannel.get());
        int steps = 0;
        qint64 mergedFirst = 0;
        int childExit = -1;
        fixture.afterIOSFoldStep = [&]() -> QCoro::Task<> {
            if (++steps == 1) {
                // The first step merged the accumulator. Now the helper commits a dictation under the
                // staged policy and says so.
                mergedFirst = fixture.lifetimeRow()->totalWordCount;
                childExit = runChild({QStringLiteral("stats-dictation"), fixture.folder, QStringLiteral("30"),
                                      QStringLiteral("staged")});
                fixture.service->refreshFromDefaults();
            }
            co_return;
        };
        fixture.configureStaged(true, fixture.mainContext);
        fixture.settleFold();
        QCOMPARE(mergedFirst, 1005);
        QCOMPARE(childExit, 0);
        // The completed step, then the helper's change moved and merged.
        QCOMPARE(steps, 3);
        QCOMPARE(fixture.staged().iosLifetimeFoldRequestGeneration(), 2);
        QCOMPARE(service.lifetimeTotalWordCount(), 1035);
        QCOMPARE(fixture.lifetimeRow()->totalWordCount, 1035);
        QCOMPARE(service.totalWordCount(), 30);
        QVERIFY(service.isLifetimeStatsReady());
        QCOMPARE(fixture.pending(), 0);
        QCOMPARE(fixture.announcements(), 1);
    }

    void foldRetriesAreBounded_data() {
        QTest::addColumn<bool>("requestMeanwhile");
        QTest::addRow("retries 1, 2 and 3 are logged, then it stops") << false;
        QTest::addRow("a request during the last attempt runs the fold again") << true;
    }
    void foldRetriesAreBounded() {
        QFETCH(bool, requestMeanwhile);
        StagedFixture fixture;
        fixture.markMigrated();
        fixture.baselineWithPending(1000, 1, {0, 7, 0, 0, 7, 0});
        // A lock below a regular file cannot be taken, so every fold step fails.
        const QString blocker = fixture.folder + QStringLiteral("/blocked");
        StoreTestSupport::writeFile(blocker, "x");
        fixture.foldDelays = {30s, 60s, 300s};
        StatsService& service = fixture.make({}, blocker + QStringLiteral("/stats.lock"));
        // A request made while the last attempt runs (the helper's announcement, once the lock is mended)
        // is served by a new fold after this one stopped.
        int steps = 0;
        fixture.afterIOSFoldStep = [&]() -> QCoro::Task<> {
            if (requestMeanwhile && ++steps == 4) {
                QFile::remove(blocker);
                QDir().mkpath(blocker);
                fixture.service->refreshFromDefaults();
            }
            co_return;
        };
        const auto log = TestSupport::CapturingLog::install();
        fixture.configureStaged(true, fixture.mainContext);
        const CommonKit::TaskHandle first = fixture.staged().iosLifetimeFoldTask();
        TestSupport::await(first.finished());
        QCOMPARE(fixture.slept, (QList<std::chrono::milliseconds>{30s, 60s, 300s}));
        for (int retry = 1; retry <= 3; ++retry)
            QCOMPARE(log->countContaining(QStringLiteral("iOS lifetime fold retry %1: ").arg(retry)), 1);
        QCOMPARE(log->countContaining(QStringLiteral("iOS lifetime fold stopped after bounded retries: ")),
                 1);
        if (!requestMeanwhile) {
            QVERIFY(fixture.staged().iosLifetimeFoldTask().isFinished());
            QVERIFY(fixture.staged().iosLifetimeFoldNeedsRecovery());
            QVERIFY(!service.isLifetimeStatsReady());
            QCOMPARE(fixture.pending(), 1);
            QCOMPARE(service.lifetimeTotalWordCount(), 1000);
            return;
        }
        QVERIFY(QTest::qWaitFor([&] { return service.isLifetimeStatsReady(); }));
        QCOMPARE(log->countContaining(QStringLiteral("iOS lifetime fold retry")), 3);
        QCOMPARE(fixture.pending(), 0);
        QCOMPARE(service.lifetimeTotalWordCount(), 1007);
        QVERIFY(!fixture.staged().iosLifetimeFoldNeedsRecovery());
    }

    // ---- Review migration and deletion ----

    void theReviewMigrationRaisesTheStagedReview_data() {
        QTest::addColumn<bool>("withContext");
        QTest::addRow("saved in the main context and mirrored") << true;
        QTest::addRow("without a context nothing is marked done") << false;
    }
    void theReviewMigrationRaisesTheStagedReview() {
        QFETCH(bool, withContext);
        StagedFixture fixture;
        fixture.markConfigured(60);
        fixture.setCounters({100, 400, 8, 100, 300, 6});
        StatsService& service = fixture.make();
        const auto log = TestSupport::CapturingLog::install();
        fixture.configureStaged(false, withContext ? fixture.mainContext : nullptr);
        Q_UNUSED(service);
        QCOMPARE(fixture.defaults->boolValue(QStringLiteral("review.migrated.v1")), withContext);
        QCOMPARE(fixture.defaults->boolValue(QStringLiteral("review.ahaMomentMigrated.v1")), withContext);
        QCOMPARE(log->countContaining(QStringLiteral("Failed to persist iOS review lifetime migration: ")),
                 withContext ? 0 : 1);
        if (!withContext)
            return;
        // Staged from the evidence there was (none), then raised to what the migration seeded.
        const ReviewLifetimeSnapshotV2 merged{.count = 6, .time = 100, .words = 300};
        const auto row = fixture.stagedRow(IOSLifetimeStatsKeys::review(std::nullopt));
        QVERIFY(row);
        QCOMPARE(row->reviewLifetimeSnapshot(), merged);
        QCOMPARE(fixture.mirror(), std::optional(merged));
        QVERIFY(log->contains(QStringLiteral("Review migration: count=6, time=100s")));
    }

    void deletionWaitsForTheStagedBaseline_data() {
        QTest::addColumn<bool>("importReady");
        QTest::addRow("before the baseline nothing is deleted") << false;
        QTest::addRow("after it the counters fall and the lifetime totals stay") << true;
    }
    void deletionWaitsForTheStagedBaseline() {
        QFETCH(bool, importReady);
        StagedFixture fixture;
        fixture.markMigrated();
        const auto history = std::vector{fixture.record(40, 10.0)};
        const QUuid id = fixture.save(history).first();
        fixture.setCounters(StatsAggregates::compute(history));
        StatsService& service = fixture.make();
        fixture.configureStaged(importReady, fixture.mainContext);
        fixture.settle();
        QCOMPARE(service.isLifetimeStatsReady(), importReady);
        const auto log = TestSupport::CapturingLog::install();
        QCOMPARE(TestSupport::await(service.deleteRecord(id)), importReady);
        QCOMPARE(log->countContaining(QStringLiteral("historyDeletionNotReady")), importReady ? 0 : 1);
        QCOMPARE(fixture.storedRecords(), importReady ? 0 : 1);
        QCOMPARE(service.totalWordCount(), importReady ? 0 : 40);
        if (importReady) {
            QCOMPARE(service.lifetimeTotalWordCount(), 40);
            QCOMPARE(fixture.lifetimeRow()->totalWordCount, 40);
        }
    }
};

ORVO_TEST_MAIN(tst_StagedLifetimePolicy)
#include "tst_StagedLifetimePolicy.moc"
