#include "StatsServiceFixture.h"
#include "StoreTestSupport.h"

#include <CommonKit/CancellationToken.h>
#include <CommonKit/Completion.h>
#include <CommonKit/FileLock.h>
#include <CommonKit/UuidText.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/Models/LifetimeStatsState.h>
#include <Shared/Models/TranscriptionRecord.h>
#include <Shared/Persistence/ModelContext.h>
#include <Shared/Security/FieldEncryptor.h>
#include <Shared/Statistics/LifetimeStatsPolicy.h>
#include <Shared/Statistics/LifetimeStatsStore.h>
#include <Shared/Statistics/SharedStatsCounters.h>
#include <Shared/Statistics/SharedStatsMutationCoordinator.h>
#include <Shared/Statistics/StatsAggregates.h>
#include <Shared/Statistics/StatsMaintenanceActor.h>
#include <Shared/Statistics/StatsService.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/PrivateSession.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QDBusConnection>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

#include <cmath>
#include <limits>

using namespace OrvoKeyboard;
using namespace std::chrono_literals;
using TessimarCore::RecordingFileWriter;
using TessimarCore::RecordingHistoryManager;

using namespace StatsServiceTesting;

namespace {

bool equalCounters(const SharedStatsCounters& a, const SharedStatsCounters& b) {
    return a.totalRecordingTime == b.totalRecordingTime && a.totalWordCount == b.totalWordCount &&
           a.totalTranscriptions == b.totalTranscriptions && a.timeSavedMinutes == b.timeSavedMinutes &&
           a.dictationRecordingTime == b.dictationRecordingTime &&
           a.dictationWordCount == b.dictationWordCount &&
           a.dictationTranscriptions == b.dictationTranscriptions &&
           a.dictationTimeSavedMinutes == b.dictationTimeSavedMinutes;
}

} // namespace

Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(QList<std::chrono::milliseconds>)

class tst_StatsService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { StoreTestSupport::useTestIdentity(QStringLiteral("statsservice")); }
    void cleanup() { TestSupport::CapturingLog::uninstall(); }

    // ---- Properties ----

    void countersShowBeforeConfigurationAndNotifyOnlyOnChange() {
        Fixture fixture;
        fixture.setCounters({12.5, 59, 2, 12.5, 19, 1});
        StatsService& service = fixture.make();
        QCOMPARE(service.totalRecordingTime(), 12.5);
        QCOMPARE(service.totalWordCount(), 59);
        QCOMPARE(service.timeSavedMinutes(), 1);
        QCOMPARE(service.dictationWordCount(), 19);
        QCOMPARE(service.dictationTimeSavedMinutes(), 0);
        QVERIFY(!service.isConfigured());
        QSignalSpy words(&service, &StatsService::totalWordCountChanged);
        QSignalSpy time(&service, &StatsService::totalRecordingTimeChanged);
        QSignalSpy saved(&service, &StatsService::timeSavedMinutesChanged);
        service.refreshFromDefaults();
        QCOMPARE(words.size(), 0);
        QCOMPARE(time.size(), 0);
        fixture.setCounters({12.5, 60, 2, 12.5, 19, 1});
        service.refreshFromDefaults();
        QCOMPARE(words.size(), 1);
        QCOMPARE(saved.size(), 1);
        QCOMPARE(service.timeSavedMinutes(), 2);
        QCOMPARE(time.size(), 0);
        // A time that is not a number is a change every time.
        fixture.defaults->set(std::numeric_limits<double>::quiet_NaN(),
                              QStringLiteral("stats.totalRecordingTime"));
        service.refreshFromDefaults();
        service.refreshFromDefaults();
        QVERIFY(std::isnan(service.totalRecordingTime()));
        QCOMPARE(time.size(), 2);
        QCOMPARE(service.statsMutationGeneration(), 4);
    }

    // ---- Configuration ----

    void configurationDecidesOnMaintenance_data() {
        QTest::addColumn<bool>("ranBefore");
        QTest::addColumn<bool>("clamped");
        QTest::addColumn<qint64>("recalculatedAgo");
        QTest::addColumn<bool>("maintenance");
        QTest::addColumn<bool>("recalculated");
        QTest::newRow("a first launch sets the flags and clamps and recalculates")
            << false << false << qint64(0) << true << true;
        QTest::newRow("all flags set, recalculated an hour ago: no maintenance")
            << true << true << qint64(3600) << false << false;
        QTest::newRow("exactly a day ago is not yet stale")
            << true << true << qint64(86400) << false << false;
        QTest::newRow("86,401 s after the last recalculation forces one")
            << true << true << qint64(86401) << true << true;
        QTest::newRow("a clamp that changed a duration recalculates")
            << true << false << qint64(3600) << true << true;
    }
    void configurationDecidesOnMaintenance() {
        QFETCH(bool, ranBefore);
        QFETCH(bool, clamped);
        QFETCH(qint64, recalculatedAgo);
        QFETCH(bool, maintenance);
        QFETCH(bool, recalculated);
        Fixture fixture;
        fixture.save({fixture.record(30, 12.0),
                      fixture.record(10, 700.0, std::nullopt, QStringLiteral("edit")),
                      fixture.record(99, 5.0, QStringLiteral("error"))});
        fixture.setCounters({1, 7, 1, 1, 7, 1});
        if (ranBefore)
            fixture.markConfigured(recalculatedAgo, clamped);
        StatsService& service = fixture.make();
        service.configure(fixture.mainContext, LifetimeStatsPolicy::disabled(), true);
        QVERIFY(service.isConfigured());
        QCOMPARE(!service.maintenanceTask().isFinished(), maintenance);
        // Without maintenance the review migration runs at once.
        QCOMPARE(fixture.defaults->boolValue(QStringLiteral("review.migrated.v1")), !maintenance);
        fixture.settle();
        QVERIFY(fixture.standard->boolValue(QStringLiteral("statsMigratedFromUsageStats")));
        QVERIFY(fixture.defaults->boolValue(QStringLiteral("stats.dictationCountersMigrated.v1")));
        QVERIFY(fixture.defaults->boolValue(QStringLiteral("stats.sanitizedDuration.v1")));
        QVERIFY(fixture.defaults->boolValue(QStringLiteral("stats.clampedStoredDurations.v1")));
        QVERIFY(fixture.defaults->boolValue(QStringLiteral("review.migrated.v1")));
        const SharedStatsCounters counters = fixture.counters();
        if (recalculated) {
            // 12 s and 599 s of the edit; the error record counts nothing.
            QCOMPARE(counters.totalWordCount, 40);
            QCOMPARE(counters.totalRecordingTime, 611.0);
            QCOMPARE(counters.dictationWordCount, 30);
            QCOMPARE(service.totalTranscriptions(), 2);
            QCOMPARE(
                fixture.defaults->date(QStringLiteral("stats.lastRecalculateDate")).value_or(QDateTime()),
                fixture.now);
            QCOMPARE(fixture.defaults->integer(QStringLiteral("review.lifetimeDictationCount")), 1);
        } else {
            QCOMPARE(counters.totalWordCount, 7);
            QCOMPARE(fixture.defaults->contains(QStringLiteral("stats.lastRecalculateDate")), !maintenance);
        }
    }

    void theLegacyReviewFlagBecomesTier1Prompted() {
        Fixture fixture;
        fixture.markConfigured(60);
        fixture.defaults->set(true, QStringLiteral("stats.hasRequestedReview"));
        fixture.setCounters({100, 400, 8, 100, 300, 6});
        const auto log = TestSupport::CapturingLog::install();
        fixture.make().configure(fixture.mainContext, LifetimeStatsPolicy::disabled(), true);
        QVERIFY(fixture.defaults->boolValue(QStringLiteral("review.tier1Prompted")));
        QVERIFY(!fixture.defaults->contains(QStringLiteral("stats.hasRequestedReview")));
        QCOMPARE(fixture.defaults->integer(QStringLiteral("review.lifetimeDictationCount")), 6);
        QCOMPARE(fixture.defaults->integer(QStringLiteral("review.lifetimeDictationWords")), 300);
        QVERIFY(log->contains(QStringLiteral("Migrated hasRequestedReview -> tier1Prompted")));
        QVERIFY(log->contains(QStringLiteral("Review migration: count=6, time=100s")));
        QVERIFY(log->contains(QStringLiteral("Review Aha Moment migration: words=300")));
    }

    void theLatestRecordIsNeverAFailedOne() {
        Fixture fixture;
        fixture.markConfigured(60);
        auto counted = fixture.record(5);
        counted->createdAt = fixture.now.addSecs(-300);
        auto failed = fixture.record(6, 1.0, QStringLiteral("error"));
        failed->createdAt = fixture.now.addSecs(-100);
        auto cancelled = fixture.record(0, 1.0, QStringLiteral("cancelled"));
        cancelled->createdAt = fixture.now;
        fixture.save({counted, failed, cancelled});
        StatsService& service = fixture.make();
        QVERIFY(!service.latestRecord());
        QSignalSpy changed(&service, &StatsService::latestRecordChanged);
        service.configure(fixture.mainContext, LifetimeStatsPolicy::disabled(), true);
        QVERIFY(service.latestRecord());
        QCOMPARE(service.latestRecord()->id, counted->id);
        QCOMPARE(service.latestRecordForDisplay().value(QStringLiteral("wordCount")).toLongLong(), 5);
        QCOMPARE(changed.size(), 1);
    }

    void theSpeechRateComesFromTheLifetimeDictation_data() {
        QTest::addColumn<qint64>("words");
        QTest::addColumn<std::optional<double>>("duration");
        QTest::addColumn<QString>("rate");
        QTest::newRow("no dictation time shows 0") << qint64(300) << std::optional<double>() << "0";
        QTest::newRow("300 words over 120 s") << qint64(300) << std::optional<double>(120.0) << "150";
        QTest::newRow("truncated") << qint64(100) << std::optional<double>(70.0) << "85";
    }
    void theSpeechRateComesFromTheLifetimeDictation() {
        QFETCH(qint64, words);
        QFETCH(std::optional<double>, duration);
        QFETCH(QString, rate);
        Fixture fixture;
        fixture.markConfigured(60);
        fixture.save({fixture.record(words, duration)});
        StatsService& service = fixture.make();
        fixture.configureAndSettle(LifetimeStatsPolicy::enabled(fixture.store));
        QVERIFY(service.isLifetimeStatsReady());
        const FormattedTime formatted = service.formattedLifetimeDictationSpeechRateStructured();
        QCOMPARE(formatted.components.size(), 2);
        QCOMPARE(formatted.components[0].value, rate);
        QVERIFY(!formatted.components[0].isUnit);
        QCOMPARE(formatted.components[1].value, QStringLiteral("wpm"));
        QVERIFY(formatted.components[1].isUnit);
    }

    // ---- Lifetime preparation ----

    void aPreparationPublishesAndAnnounces() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        Fixture fixture;
        QVERIFY(fixture.listen());
        fixture.markConfigured(60);
        fixture.save(
            {fixture.record(20, 30.0), fixture.record(40, 10.0, std::nullopt, QStringLiteral("edit"))});
        StatsService& service = fixture.makeAnnouncing();
        QSignalSpy ready(&service, &StatsService::isLifetimeStatsReadyChanged);
        fixture.configureAndSettle(LifetimeStatsPolicy::enabled(fixture.store));
        QVERIFY(service.isLifetimeStatsReady());
        QCOMPARE(ready.size(), 1);
        QCOMPARE(service.lifetimeTotalWordCount(), 60);
        QCOMPARE(service.lifetimeDictationWordCount(), 20);
        QCOMPARE(service.lifetimeTimeSavedMinutes(), 2);
        QCOMPARE(service.lifetimeDictationTimeSavedMinutes(), 1);
        QCOMPARE(service.lifetimeTotalRecordingTime(), 40.0);
        QCOMPARE(fixture.announcements(), 1);
    }

    void failedPreparationsRetryOncePerDelay_data() {
        QTest::addColumn<QList<std::chrono::milliseconds>>("delays");
        QTest::newRow("an empty delay list makes one attempt") << QList<std::chrono::milliseconds>{};
        QTest::newRow("three delays make four attempts") << QList<std::chrono::milliseconds>{1s, 3s, 10s};
    }
    void failedPreparationsRetryOncePerDelay() {
        QFETCH(QList<std::chrono::milliseconds>, delays);
        Fixture fixture;
        fixture.markConfigured(60);
        // A lock below a regular file can never be opened, even by root.
        StoreTestSupport::writeFile(fixture.folder + QStringLiteral("/file"), "x");
        StatsService& service = fixture.make(delays, fixture.folder + QStringLiteral("/file/stats.lock"));
        const auto log = TestSupport::CapturingLog::install();
        fixture.configureAndSettle(LifetimeStatsPolicy::enabled(fixture.store));
        QCOMPARE(fixture.slept, delays);
        QCOMPARE(
            log->countContaining(QStringLiteral("Lifetime stats preparation failed after bounded retries: ")),
            1);
        QVERIFY(!service.isLifetimeStatsReady());
    }

    void threeReloadsDuringAPreparationGiveOneReload() {
        Fixture fixture;
        fixture.markConfigured(60);
        StoreTestSupport::writeFile(fixture.folder + QStringLiteral("/file"), "x");
        StatsService& service = fixture.make({1s}, fixture.folder + QStringLiteral("/file/stats.lock"));
        const auto log = TestSupport::CapturingLog::install();
        fixture.sleepGate = std::make_shared<CommonKit::Completion<bool>>();
        service.configure(fixture.mainContext, LifetimeStatsPolicy::enabled(fixture.store), true);
        const CommonKit::TaskHandle first = service.lifetimePreparationTask();
        QVERIFY(QTest::qWaitFor([&] { return fixture.slept.size() == 1; }));
        service.refreshFromDefaults();
        service.refreshFromDefaults();
        service.refreshFromDefaults();
        // The second attempt fails as well; then one reload fails and starts a new bounded preparation.
        const auto gate = fixture.sleepGate;
        fixture.sleepGate.reset();
        gate->resolve(true);
        TestSupport::await(first.finished());
        QVERIFY(QTest::qWaitFor([&] {
            return log->countContaining(
                       QStringLiteral("Lifetime stats preparation failed after bounded retries: ")) == 2 &&
                   service.lifetimePreparationTask().isFinished();
        }));
        QCOMPARE(log->countContaining(QStringLiteral("Failed to reload lifetime stats: ")), 1);
        QCOMPARE(fixture.slept.size(), 2);
    }

    void aSecondConfigurationDropsTheFirstPreparation() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        Fixture fixture;
        QVERIFY(fixture.listen());
        fixture.markConfigured(60);
        fixture.save({fixture.record(25)});
        StatsService& service = fixture.makeAnnouncing();
        auto held = CommonKit::FileLock::acquire(fixture.lockPath);
        service.configure(fixture.mainContext, LifetimeStatsPolicy::enabled(fixture.store), true);
        const CommonKit::TaskHandle first = service.lifetimePreparationTask();
        QVERIFY(QTest::qWaitFor([&] { return TestSupport::flockWaiters(fixture.lockPath) == 1; }));
        service.configure(fixture.mainContext, LifetimeStatsPolicy::disabled(), true);
        held->release();
        TestSupport::await(first.finished());
        // The first preparation did its work in the store, but nothing of it is shown or announced.
        QVERIFY(fixture.lifetimeRow());
        QCOMPARE(fixture.lifetimeRow()->totalWordCount, 25);
        QVERIFY(!service.isLifetimeStatsReady());
        QCOMPARE(service.lifetimeTotalWordCount(), 0);
        QCOMPARE(fixture.announcements(), 0);
    }

    void aReloadWithoutTheLifetimeRowPreparesAgain() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        Fixture fixture;
        QVERIFY(fixture.listen());
        fixture.markConfigured(60);
        fixture.save({fixture.record(25)});
        StatsService& service = fixture.makeAnnouncing();
        fixture.configureAndSettle(LifetimeStatsPolicy::enabled(fixture.store));
        QCOMPARE(fixture.announcements(), 1);
        fixture.removeLifetimeRow();
        const auto log = TestSupport::CapturingLog::install();
        service.refreshFromDefaults();
        QVERIFY(QTest::qWaitFor([&] { return fixture.lifetimeRow().has_value(); }));
        fixture.settle();
        QCOMPARE(log->countContaining(QStringLiteral("Failed to reload lifetime stats: ")), 1);
        QCOMPARE(fixture.announcements(), 2);
    }

    void aReloadFoldsPendingChangesAndAnnouncesThem() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        Fixture fixture;
        QVERIFY(fixture.listen());
        fixture.markConfigured(60);
        StatsService& service = fixture.makeAnnouncing();
        fixture.configureAndSettle(LifetimeStatsPolicy::enabled(fixture.store));
        QCOMPARE(runChild({QStringLiteral("stats-dictation"), fixture.folder, QStringLiteral("30")}), 0);
        service.refreshFromDefaults();
        QVERIFY(QTest::qWaitFor([&] { return service.lifetimeTotalWordCount() == 30; }));
        QCOMPARE(service.totalWordCount(), 30);
        // The child folded its own change, so this reload found nothing pending.
        QCOMPARE(fixture.announcements(), 1);
    }

    void theMainThreadIsNotHeldByThePreparation() {
        Fixture fixture;
        fixture.markConfigured(60);
        {
            // Saved 500 at a time: each insert looks at every object its context still tracks.
            ModelContext context(fixture.container);
            for (int i = 1; i <= 20000; ++i) {
                context.insert(fixture.record(2, 1.0));
                if (i % 500 == 0)
                    context.save();
            }
        }
        QProcess holder;
        QVERIFY(StoreTestSupport::holdLockElsewhere(holder, childIdentity, fixture.lockPath));
        StatsService& service = fixture.make();
        service.configure(fixture.mainContext, LifetimeStatsPolicy::enabled(fixture.store), true);
        bool queuedCallRan = false;
        QMetaObject::invokeMethod(
            this, [&queuedCallRan] { queuedCallRan = true; }, Qt::QueuedConnection);
        QVERIFY(QTest::qWaitFor([&] { return queuedCallRan; }));
        QVERIFY(QTest::qWaitFor([&] { return TestSupport::flockWaiters(fixture.lockPath) == 1; }));
        QVERIFY(!service.isLifetimeStatsReady());
        holder.kill();
        holder.waitForFinished();
        QVERIFY(QTest::qWaitFor([&] { return service.isLifetimeStatsReady(); }, 60000));
        QCOMPARE(service.lifetimeTotalWordCount(), 40000);
    }

    // ---- Maintenance ----

    void theClampKeepsDurationsInRange_data() {
        QTest::addColumn<std::optional<double>>("stored");
        QTest::addColumn<std::optional<double>>("expected");
        QTest::addColumn<bool>("changed");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double infinity = std::numeric_limits<double>::infinity();
        QTest::newRow("0 stays") << std::optional(0.0) << std::optional(0.0) << false;
        QTest::newRow("599 stays") << std::optional(599.0) << std::optional(599.0) << false;
        QTest::newRow("599.0005 stays") << std::optional(599.0005) << std::optional(599.0005) << false;
        QTest::newRow("600 becomes 599") << std::optional(600.0) << std::optional(599.0) << true;
        QTest::newRow("-1 becomes none") << std::optional(-1.0) << std::optional<double>() << true;
        QTest::newRow("infinity becomes none") << std::optional(infinity) << std::optional<double>() << true;
        // SQLite keeps no NaN: it is stored as no value, which the clamp leaves alone.
        QTest::newRow("NaN becomes none") << std::optional(nan) << std::optional<double>() << false;
        QTest::newRow("no duration stays untouched")
            << std::optional<double>() << std::optional<double>() << false;
    }
    void theClampKeepsDurationsInRange() {
        QFETCH(std::optional<double>, stored);
        QFETCH(std::optional<double>, expected);
        QFETCH(bool, changed);
        Fixture fixture;
        const QUuid id = fixture.save({fixture.record(3, stored)}).first();
        const auto log = TestSupport::CapturingLog::install();
        QCOMPARE(StatsMaintenanceActor(fixture.container).clampStoredRecordDurations(),
                 std::optional(changed));
        QCOMPARE(log->contains(QStringLiteral("Clamped duration on 1 historical records")), changed);
        ModelContext context(fixture.container);
        const auto records = context.fetch<TranscriptionRecord>();
        QCOMPARE(records.size(), size_t(1));
        QCOMPARE(records.front()->id, id);
        QCOMPARE(records.front()->duration, expected);
    }

    void withNothingToClampNothingIsSavedAndTheMarkerIsSet() {
        Fixture fixture;
        fixture.markConfigured(60, false);
        fixture.save({fixture.record(3, 12.0), fixture.record(4, std::nullopt)});
        fixture.setCounters({1, 7, 1, 1, 7, 1});
        const auto log = TestSupport::CapturingLog::install();
        fixture.make().configure(fixture.mainContext, LifetimeStatsPolicy::disabled(), true);
        fixture.settle();
        QVERIFY(fixture.defaults->boolValue(QStringLiteral("stats.clampedStoredDurations.v1")));
        QCOMPARE(log->countContaining(QStringLiteral("Clamped duration")), 0);
        QCOMPARE(log->countContaining(QStringLiteral("Stats recalculation raced")), 0);
        // Nothing was forced: the counters stay and the date stays absent until a recalculation commits.
        QCOMPARE(fixture.counters().totalWordCount, 7);
        QVERIFY(!fixture.defaults->contains(QStringLiteral("stats.lastRecalculateDate")));
    }

    void aCommitOfTheOtherProcessDuringTheAggregationBlocksTheCommit() {
        Fixture fixture;
        fixture.save({fixture.record(30, 12.0)});
        StatsService& service = fixture.make();
        fixture.configureAndSettle(LifetimeStatsPolicy::enabled(fixture.store));
        fixture.markConfigured(86401);
        int commits = 0;
        fixture.afterAggregation = [&]() -> QCoro::Task<> {
            ++commits;
            runChild({QStringLiteral("stats-dictation"), fixture.folder, QStringLiteral("5")});
            co_return;
        };
        const auto log = TestSupport::CapturingLog::install();
        service.configure(fixture.mainContext, LifetimeStatsPolicy::enabled(fixture.store), true);
        fixture.settle();
        QCOMPARE(commits, 3);
        for (int attempt = 1; attempt <= 3; ++attempt)
            QCOMPARE(
                log->count(QStringLiteral("Stats recalculation raced a foreground or cross-process write; "
                                          "retrying with a fresh snapshot (attempt %1)")
                               .arg(attempt)),
                1);
        QVERIFY(!fixture.defaults->contains(QStringLiteral("stats.lastRecalculateDate")));
        // The counters are the child's three commits on top of the first recalculation's 30 words.
        QCOMPARE(fixture.counters().totalWordCount, 45);
        QCOMPARE(fixture.storedRecords(), 4);
    }

    void aDeletionInThisProcessBlocksTheCommit() {
        Fixture fixture;
        fixture.save({fixture.record(30, 12.0)});
        fixture.setCounters({1, 7, 1, 1, 7, 1});
        StatsService& service = fixture.make();
        int deletions = 0;
        fixture.afterAggregation = [&]() -> QCoro::Task<> {
            if (deletions++ == 0)
                co_await service.deleteRecords(
                    {.predicate = Predicate::equal(QStringLiteral("wordCount"), 999)}, fixture.container);
        };
        const auto log = TestSupport::CapturingLog::install();
        service.configure(fixture.mainContext, LifetimeStatsPolicy::disabled(), true);
        fixture.settle();
        QCOMPARE(log->count(QStringLiteral("Stats recalculation raced a foreground or cross-process write; "
                                           "retrying with a fresh snapshot (attempt 1)")),
                 1);
        QCOMPARE(log->countContaining(QStringLiteral("(attempt 2)")), 0);
        QCOMPARE(fixture.counters().totalWordCount, 30);
        QCOMPARE(fixture.defaults->date(QStringLiteral("stats.lastRecalculateDate")).value_or(QDateTime()),
                 fixture.now);
    }

    // ---- Both programs ----

    // A helper-like process commits 300 changes with their lifetime deltas while this one recalculates,
    // refreshes and deletes its own records: every change is counted once in the counters and once in the
    // lifetime totals.
    void everyChangeCountsOnceAcrossBothPrograms() {
        Fixture fixture;
        std::vector<std::shared_ptr<TranscriptionRecord>> ours;
        for (int i = 0; i < 40; ++i)
            ours.push_back(fixture.record(i % 7 + 1, i * 20.5, std::nullopt,
                                          i % 5 == 0 ? std::optional(QStringLiteral("edit")) : std::nullopt));
        const QList<QUuid> ourIDs = fixture.save(ours);
        const StatsAggregates ourSums = StatsAggregates::compute(ours);
        fixture.setCounters(ourSums);
        StatsService& service = fixture.make();
        // A first launch: the preparation, then a forced recalculation.
        service.configure(fixture.mainContext, LifetimeStatsPolicy::enabled(fixture.store), true);
        TestSupport::await(service.lifetimePreparationTask().finished());
        QVERIFY(service.isLifetimeStatsReady());
        // The clamp rewrites records it fetched; the child's records come after it.
        QVERIFY(QTest::qWaitFor(
            [&] { return fixture.defaults->boolValue(QStringLiteral("stats.clampedStoredDurations.v1")); },
            60000));

        QProcess child;
        StoreTestSupport::startChild(
            child, childIdentity, {QStringLiteral("stats-commits"), fixture.folder, QStringLiteral("300")});
        QVERIFY(child.waitForStarted());
        qsizetype deleted = 0;
        while (child.state() != QProcess::NotRunning) {
            service.refreshFromDefaults();
            if (deleted < ourIDs.size())
                QVERIFY(TestSupport::await(service.deleteRecord(ourIDs[deleted++]), 60s));
            QTest::qWait(5);
        }
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY(deleted > 0);
        fixture.settle();

        ModelContext context(fixture.container);
        const auto left = context.fetch<TranscriptionRecord>();
        QVERIFY(equalCounters(fixture.counters(), SharedStatsCounters::from(StatsAggregates::compute(left))));
        std::vector<std::shared_ptr<TranscriptionRecord>> theirs;
        for (const auto& record : left) {
            if (!ourIDs.contains(record->id))
                theirs.push_back(record);
        }
        const StatsAggregates theirSums = StatsAggregates::compute(theirs);
        const LifetimeStatsSnapshot lifetime =
            SharedStatsMutationCoordinator::performFileLocked(fixture.lockPath, [&] {
                return fixture.store->foldPendingMutationsWithResultAssumingLock().snapshot;
            });
        QCOMPARE(lifetime.totalWordCount, ourSums.totalWordCount + theirSums.totalWordCount);
        QCOMPARE(lifetime.totalTranscriptions, ourSums.totalTranscriptions + theirSums.totalTranscriptions);
        QCOMPARE(lifetime.totalRecordingTime, ourSums.totalRecordingTime + theirSums.totalRecordingTime);
        QCOMPARE(lifetime.dictationWordCount, ourSums.dictationWordCount + theirSums.dictationWordCount);
        QCOMPARE(lifetime.dictationTranscriptions,
                 ourSums.dictationTranscriptions + theirSums.dictationTranscriptions);
        QCOMPARE(lifetime.dictationRecordingTime,
                 ourSums.dictationRecordingTime + theirSums.dictationRecordingTime);
    }

    // ---- Deletion ----

    void aDescriptorMatchingNothingTouchesNothing() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        Fixture fixture;
        QVERIFY(fixture.listen());
        fixture.markConfigured(60);
        fixture.save({fixture.record(5)});
        StatsService& service = fixture.makeAnnouncing();
        fixture.configureAndSettle(LifetimeStatsPolicy::disabled());
        const qint64 generation = service.statsMutationGeneration();
        // Held throughout: a deletion that took the lock would never end.
        auto held = CommonKit::FileLock::acquire(fixture.lockPath);
        const auto summary = TestSupport::await(service.deleteRecords(
            {.predicate = Predicate::equal(QStringLiteral("wordCount"), 999)}, fixture.container));
        QCOMPARE(summary.deletedRecords, 0);
        QCOMPARE(summary.failedRecords, 0);
        QVERIFY(summary.deletedStats == StatsAggregates{});
        QCOMPARE(service.statsMutationGeneration(), generation + 1);
        QCOMPARE(fixture.announcements(), 0);
        QCOMPARE(fixture.storedRecords(), 1);
    }

    void aRecordWhoseRecordingStaysIsHeldBack() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        Fixture fixture;
        fixture.markConfigured(60);
        auto kept = fixture.withRecording(40, QStringLiteral("kept.ogg"));
        fixture.save({kept});
        QFile::remove(fixture.recordingsFolder + QStringLiteral("/kept.ogg"));
        // A folder that is not empty cannot be removed as a file, even by root.
        QDir().mkpath(fixture.recordingsFolder + QStringLiteral("/kept.ogg/inside"));
        fixture.setCounters({10, 40, 1, 10, 40, 1});
        StatsService& service = fixture.make();
        fixture.configureAndSettle(LifetimeStatsPolicy::enabled(fixture.store));
        const auto log = TestSupport::CapturingLog::install();
        QVERIFY(!TestSupport::await(service.deleteRecord(kept->id)));
        QVERIFY(log->contains(QStringLiteral("Skipped deleting record ") + CommonKit::uuidText(kept->id) +
                              QStringLiteral(" because audio cleanup failed")));
        QCOMPARE(fixture.storedRecords(), 1);
        QCOMPARE(fixture.counters().totalWordCount, 40);
    }

    void aRecordDeletedElsewhereAfterPreparationCountsNothing() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        Fixture fixture;
        QVERIFY(fixture.listen());
        fixture.markConfigured(60);
        const QUuid id = fixture.save({fixture.record(40)}).first();
        fixture.setCounters({10, 40, 1, 10, 40, 1});
        StatsService& service = fixture.makeAnnouncing();
        fixture.configureAndSettle(LifetimeStatsPolicy::disabled());
        auto held = CommonKit::FileLock::acquire(fixture.lockPath);
        bool deleted = true;
        bool ended = false;
        const auto run = [&]() -> QCoro::Task<> {
            deleted = co_await service.deleteRecord(id);
            ended = true;
        };
        auto task = run();
        // Phase 1 is done once the commit waits for the lock; the record goes elsewhere meanwhile.
        QVERIFY(QTest::qWaitFor([&] { return TestSupport::flockWaiters(fixture.lockPath) == 1; }));
        {
            ModelContext context(fixture.container);
            for (const auto& record : context.fetch<TranscriptionRecord>())
                context.remove(record);
            context.save();
        }
        held->release();
        QVERIFY(QTest::qWaitFor([&] { return ended; }));
        QVERIFY(!deleted);
        QCOMPARE(fixture.counters().totalWordCount, 40);
        QCOMPARE(fixture.announcements(), 0);
    }

    void deletedSumsLowerTheCountersButNotTheLifetime_data() {
        QTest::addColumn<qint64>("counterWords");
        QTest::addColumn<qint64>("expectedWords");
        QTest::addColumn<qint64>("expectedSaved");
        QTest::newRow("1,000 to 900 words takes time saved from 25 to 23")
            << qint64(1000) << qint64(900) << qint64(23);
        QTest::newRow("sums above the counters leave 0") << qint64(50) << qint64(0) << qint64(0);
    }
    void deletedSumsLowerTheCountersButNotTheLifetime() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SessionBus);
        QFETCH(qint64, counterWords);
        QFETCH(qint64, expectedWords);
        QFETCH(qint64, expectedSaved);
        Fixture fixture;
        QVERIFY(fixture.listen());
        fixture.markConfigured(60);
        const QList<QUuid> ids = fixture.save({fixture.record(60, 20.0), fixture.record(40, 20.0)});
        fixture.setCounters({30, counterWords, 5, 30, counterWords, 5});
        StatsService& service = fixture.makeAnnouncing();
        fixture.configureAndSettle(LifetimeStatsPolicy::enabled(fixture.store));
        QCOMPARE(service.timeSavedMinutes(), StatsAggregates::timeSavedMinutes(counterWords));
        const LifetimeStatsSnapshot lifetime = *fixture.lifetimeRow();
        const qint64 lifetimeWords = service.lifetimeTotalWordCount();
        QVERIFY(service.isLifetimeStatsReady());
        const auto summary = TestSupport::await(service.deleteRecords({}, fixture.container));
        QCOMPARE(summary.deletedRecords, 2);
        QCOMPARE(summary.deletedStats.totalWordCount, 100);
        QCOMPARE(service.totalWordCount(), expectedWords);
        QCOMPARE(service.timeSavedMinutes(), expectedSaved);
        QCOMPARE(service.totalRecordingTime(), 0.0);
        QCOMPARE(service.totalTranscriptions(), 3);
        QCOMPARE(fixture.counters().totalWordCount, expectedWords);
        QCOMPARE(fixture.counters().dictationTimeSavedMinutes, expectedSaved);
        QCOMPARE(fixture.lifetimeRow()->totalWordCount, lifetime.totalWordCount);
        QCOMPARE(service.lifetimeTotalWordCount(), lifetimeWords);
        QVERIFY(service.isLifetimeStatsReady());
        QCOMPARE(fixture.storedRecords(), 0);
        // The preparation's and the deletion's.
        QCOMPARE(fixture.announcements(), 2);
        Q_UNUSED(ids);
    }

    void clearingWithoutTheLifetimeRowDeletesNothing() {
        Fixture fixture;
        fixture.markConfigured(60);
        fixture.save({fixture.record(5), fixture.record(6)});
        StatsService& service = fixture.make();
        fixture.configureAndSettle(LifetimeStatsPolicy::enabled(fixture.store));
        fixture.removeLifetimeRow();
        const auto log = TestSupport::CapturingLog::install();
        QVERIFY(!TestSupport::await(service.clearAllHistory()));
        QCOMPARE(log->countContaining(QStringLiteral("Failed to clear history: ")), 1);
        QCOMPARE(fixture.storedRecords(), 2);
    }

    void clearingTwelveRecords() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
        Fixture fixture;
        fixture.markConfigured(60);
        std::vector<std::shared_ptr<TranscriptionRecord>> records;
        for (int i = 0; i < 12; ++i)
            records.push_back(fixture.withRecording(3, QStringLiteral("clip-%1.ogg").arg(i)));
        fixture.save(records);
        fixture.setCounters(StatsAggregates::compute(records));
        StatsService& service = fixture.make();
        fixture.configureAndSettle(LifetimeStatsPolicy::enabled(fixture.store));
        const auto log = TestSupport::CapturingLog::install();
        const auto summary = TestSupport::await(service.clearAllHistory());
        QVERIFY(summary);
        QCOMPARE(summary->deletedRecords, 12);
        QCOMPARE(summary->failedRecords, 0);
        QVERIFY(log->contains(QStringLiteral("Cleared history: deleted=12, failed=0")));
        QCOMPARE(fixture.storedRecords(), 0);
        QVERIFY(QDir(fixture.recordingsFolder).entryList(QDir::Files).isEmpty());
        QCOMPARE(service.totalTranscriptions(), 0);
        QCOMPARE(service.lifetimeTotalTranscriptions(), 12);
    }
};

ORVO_TEST_MAIN(tst_StatsService)
#include "tst_StatsService.moc"
