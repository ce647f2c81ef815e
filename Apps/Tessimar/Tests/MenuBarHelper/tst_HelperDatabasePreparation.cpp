#include "ManualSleeps.h"

#include <CommonKit/FileLock.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Database/DatabaseMigrator.h>
#include <Shared/Database/LinuxDatabaseUpgradeCoordinator.h>
#include <Shared/Services/HistoryAudioRecoveryService.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <Services/HelperDatabasePreparation.h>

using namespace OrvoKeyboardHelper;
using namespace std::chrono_literals;
using OrvoKeyboard::ModelContainer;
using Delays = QList<std::chrono::milliseconds>;

namespace {

// Store and lifetime-statistics steps whose outcomes the test decides, counting their calls. A store
// open or a lifetime attempt can also be held open until the test releases it.
struct ScriptedSteps {
    int fieldKeyPreparations = 0;
    int storeOpens = 0;
    int lifetimeAttempts = 0;
    int announcements = 0;
    bool storeOpensSucceed = false;
    int lifetimeFailuresLeft = 0;
    std::shared_ptr<CommonKit::Completion<bool>> storeGate;

    HelperDatabasePreparation::Steps steps() {
        return {[this] { return prepareFieldKey(); },
                [this](CommonKit::CancellationToken) { return openStore(); },
                [this](std::shared_ptr<ModelContainer>) { return prepareLifetime(); },
                [this] { ++announcements; }};
    }

    QCoro::Task<> prepareFieldKey() {
        ++fieldKeyPreparations;
        co_return;
    }
    QCoro::Task<std::shared_ptr<ModelContainer>> openStore() {
        ++storeOpens;
        if (storeGate)
            co_await CommonKit::awaitCompletion(storeGate);
        if (!storeOpensSucceed)
            co_return std::shared_ptr<ModelContainer>();
        const OrvoKeyboard::ModelSchema& schema = OrvoKeyboard::DatabaseMigrator::personalStoreSchema();
        co_return ModelContainer::open(schema, {{QStringLiteral("Test"), schema, QString(), true}});
    }
    QCoro::Task<> prepareLifetime() {
        ++lifetimeAttempts;
        if (lifetimeFailuresLeft > 0) {
            --lifetimeFailuresLeft;
            throw std::runtime_error("lifetime row not ready");
        }
        co_return;
    }
};

} // namespace

class tst_HelperDatabasePreparation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { TestSupport::CapturingLog::uninstall(); }

    // ---- The retry scheduler ----

    void backOffGrowsAndStays() {
        ManualSleeps sleeps;
        HelperDatabasePreparationRetryScheduler scheduler({}, sleeps.sleep());
        int runs = 0;
        for (int failure = 1; failure <= 4; ++failure) {
            scheduler.schedule([&] { ++runs; });
            QVERIFY(sleeps.waitForPending());
            sleeps.finishOldest();
            QVERIFY(QTest::qWaitFor([&] { return runs == failure; }));
            QVERIFY(!scheduler.hasPendingRetry());
        }
        QCOMPARE(sleeps.durations(), (Delays{30s, 60s, 300s, 300s}));
        QCOMPARE(scheduler.failureCount(), 4);
        scheduler.resetFailureCount();
        scheduler.schedule([] {});
        QVERIFY(sleeps.waitForPending());
        QCOMPARE(sleeps.durations().last(), 30s);
    }

    void secondRequestWhilePendingIsDropped() {
        ManualSleeps sleeps;
        HelperDatabasePreparationRetryScheduler scheduler({}, sleeps.sleep());
        int first = 0;
        int second = 0;
        scheduler.schedule([&] { ++first; });
        scheduler.schedule([&] { ++second; });
        QCOMPARE(scheduler.failureCount(), 1);
        QCOMPARE(scheduler.generation(), 1);
        QVERIFY(sleeps.waitForPending());
        sleeps.finishOldest();
        QVERIFY(QTest::qWaitFor([&] { return first == 1; }));
        QTest::qWait(20);
        QCOMPARE(second, 0);
        QCOMPARE(sleeps.durations(), Delays{30s});
    }

    // A wait that completes after the supersession (it ignored the cancellation) runs nothing.
    void supersededRetryNeverRuns_data() {
        QTest::addColumn<bool>("waitHonoursCancellation");
        QTest::newRow("wait cancelled") << true;
        QTest::newRow("wait completed anyway") << false;
    }
    void supersededRetryNeverRuns() {
        QFETCH(bool, waitHonoursCancellation);
        ManualSleeps sleeps(waitHonoursCancellation);
        HelperDatabasePreparationRetryScheduler scheduler({}, sleeps.sleep());
        int runs = 0;
        scheduler.schedule([&] { ++runs; });
        QVERIFY(sleeps.waitForPending());
        scheduler.supersede();
        QCOMPARE(scheduler.generation(), 2);
        QCOMPARE(scheduler.failureCount(), 1);
        QVERIFY(!scheduler.hasPendingRetry());
        sleeps.finishOldest();
        QTest::qWait(20);
        QCOMPARE(runs, 0);
    }

    void failedWaitStillRuns() {
        const auto log = TestSupport::CapturingLog::install();
        ManualSleeps sleeps;
        HelperDatabasePreparationRetryScheduler scheduler({}, sleeps.sleep());
        int runs = 0;
        scheduler.schedule([&] { ++runs; });
        QVERIFY(sleeps.waitForPending());
        sleeps.failOldest(std::make_exception_ptr(std::runtime_error("clock gone")));
        QVERIFY(QTest::qWaitFor([&] { return runs == 1; }));
        QVERIFY(log->contains(QStringLiteral("Database preparation retry sleep failed: clock gone")));
    }

    void deletedSchedulerRunsNothing() {
        ManualSleeps sleeps(false);
        auto scheduler = std::make_unique<HelperDatabasePreparationRetryScheduler>(Delays{}, sleeps.sleep());
        int runs = 0;
        scheduler->schedule([&] { ++runs; });
        QVERIFY(sleeps.waitForPending());
        scheduler.reset();
        sleeps.finishOldest();
        QTest::qWait(20);
        QCOMPARE(runs, 0);
    }

    // ---- The preparation ----

    void storeThatNeverOpensIsRetriedOnTheBackOff() {
        const auto log = TestSupport::CapturingLog::install();
        ManualSleeps sleeps;
        ScriptedSteps script;
        HelperDatabasePreparation preparation(script.steps(), sleeps.sleep());
        preparation.startIfNeeded();
        for (int attempt = 1; attempt <= 3; ++attempt) {
            QVERIFY(sleeps.waitForPending());
            QCOMPARE(script.storeOpens, attempt);
            QCOMPARE(script.fieldKeyPreparations, attempt);
            sleeps.finishOldest();
            QVERIFY(QTest::qWaitFor([&] { return script.storeOpens == attempt + 1; }));
        }
        QVERIFY(sleeps.waitForPending());
        QCOMPARE(sleeps.durations(), (Delays{30s, 60s, 300s, 300s}));
        QCOMPARE(script.lifetimeAttempts, 0);
        QVERIFY(!preparation.isReady());
        QCOMPARE(log->count(QStringLiteral(
                     "Database preparation failed; capture remains disabled until activation retry")),
                 4);
        QCOMPARE(log->count(QStringLiteral("Retrying Helper database preparation after backoff")), 3);
    }

    // Activation supersedes the waiting retry and keeps the back-off where it was.
    void activationWhileARetryWaits() {
        ManualSleeps sleeps(false);
        ScriptedSteps script;
        HelperDatabasePreparation preparation(script.steps(), sleeps.sleep());
        preparation.startIfNeeded();
        QVERIFY(sleeps.waitForPending());
        preparation.retryOnActivation();
        QVERIFY(QTest::qWaitFor([&] { return script.storeOpens == 2; }));
        QVERIFY(sleeps.waitForPending(2));
        // The superseded wait ends late: its retry never runs.
        sleeps.finishOldest();
        QTest::qWait(20);
        QCOMPARE(script.storeOpens, 2);
        QCOMPARE(sleeps.durations(), (Delays{30s, 60s}));
        preparation.cancel();
        sleeps.finishAll();
        QTest::qWait(20);
        QCOMPARE(script.storeOpens, 2);
    }

    void activationWhileAnAttemptRuns() {
        ManualSleeps sleeps;
        ScriptedSteps script;
        script.storeGate = std::make_shared<CommonKit::Completion<bool>>();
        HelperDatabasePreparation preparation(script.steps(), sleeps.sleep());
        preparation.startIfNeeded();
        QVERIFY(QTest::qWaitFor([&] { return script.storeOpens == 1; }));
        preparation.retryOnActivation();
        preparation.startIfNeeded();
        QTest::qWait(20);
        QCOMPARE(script.storeOpens, 1);
        script.storeGate->resolve(true);
        QVERIFY(sleeps.waitForPending());
        QCOMPARE(script.storeOpens, 1);
        QCOMPARE(sleeps.durations(), Delays{30s});
    }

    // The opened store is kept: a later attempt prepares only the lifetime statistics again.
    void lifetimeStatisticsFailFourTimes() {
        const auto log = TestSupport::CapturingLog::install();
        ManualSleeps sleeps;
        ScriptedSteps script;
        script.storeOpensSucceed = true;
        script.lifetimeFailuresLeft = 5;
        HelperDatabasePreparation preparation(script.steps(), sleeps.sleep());
        QSignalSpy prepared(&preparation, &HelperDatabasePreparation::prepared);
        preparation.startIfNeeded();
        QVERIFY(sleeps.finishInTurn(3));
        QVERIFY(sleeps.waitForPending());
        QCOMPARE(sleeps.durations(), (Delays{1s, 3s, 10s, 30s}));
        QCOMPARE(script.lifetimeAttempts, 4);
        QVERIFY(log->contains(QStringLiteral("Lifetime stats preparation failed after bounded retries; "
                                             "capture remains disabled: lifetime row not ready")));
        QVERIFY(preparation.modelContainer());
        sleeps.finishOldest();
        // The retry's first lifetime attempt fails once more, the second succeeds.
        QVERIFY(sleeps.waitForPending());
        sleeps.finishOldest();
        QVERIFY(QTest::qWaitFor([&] { return prepared.count() == 1; }));
        QCOMPARE(script.storeOpens, 1);
        QCOMPARE(script.lifetimeAttempts, 6);
        QCOMPARE(sleeps.durations(), (Delays{1s, 3s, 10s, 30s, 1s}));
        QCOMPARE(script.announcements, 1);
        QCOMPARE(preparation.retryScheduler().failureCount(), 0);
    }

    void lifetimeStatisticsSucceedOnTheFourthAttempt() {
        ManualSleeps sleeps;
        ScriptedSteps script;
        script.storeOpensSucceed = true;
        script.lifetimeFailuresLeft = 3;
        HelperDatabasePreparation preparation(script.steps(), sleeps.sleep());
        QSignalSpy prepared(&preparation, &HelperDatabasePreparation::prepared);
        preparation.startIfNeeded();
        QVERIFY(sleeps.finishInTurn(3));
        QVERIFY(QTest::qWaitFor([&] { return prepared.count() == 1; }));
        QCOMPARE(sleeps.durations(), (Delays{1s, 3s, 10s}));
        QCOMPARE(script.lifetimeAttempts, 4);
        QCOMPARE(script.announcements, 1);
        QVERIFY(preparation.isReady());
        // Ready: nothing starts again.
        preparation.startIfNeeded();
        preparation.retryOnActivation();
        QTest::qWait(20);
        QCOMPARE(script.storeOpens, 1);
        QCOMPARE(prepared.count(), 1);
    }

    void terminationDuringAPauseSchedulesNoRetry() {
        ManualSleeps sleeps;
        ScriptedSteps script;
        script.storeOpensSucceed = true;
        script.lifetimeFailuresLeft = 4;
        HelperDatabasePreparation preparation(script.steps(), sleeps.sleep());
        QSignalSpy prepared(&preparation, &HelperDatabasePreparation::prepared);
        preparation.startIfNeeded();
        QVERIFY(sleeps.finishInTurn(2));
        QVERIFY(sleeps.waitForPending());
        QCOMPARE(sleeps.durations().last(), 10s);
        preparation.cancel();
        QVERIFY(QTest::qWaitFor([&] { return !preparation.isPreparing(); }));
        QTest::qWait(20);
        QCOMPARE(sleeps.durations(), (Delays{1s, 3s, 10s}));
        QVERIFY(!preparation.retryScheduler().hasPendingRetry());
        QCOMPARE(prepared.count(), 0);
        QCOMPARE(script.announcements, 0);
    }

    // The real first open: while another holder has the schema-upgrade lock the attempt keeps polling
    // without blocking the event loop, gives up at once when cancelled, and opens the store once the lock
    // is free.
    void firstOpenWaitsForTheLockWithoutBlocking() {
        QVERIFY(!OrvoKeyboard::HistoryAudioRecoveryService::hasCompletedRecovery());
        const QString lockPath = OrvoKeyboard::LinuxDatabaseUpgradeCoordinator::lockFilePath();
        std::optional<CommonKit::FileLock> other = CommonKit::FileLock::acquire(lockPath);
        QVERIFY(other);
        ScriptedSteps script;
        HelperDatabasePreparation::Steps steps = script.steps();
        steps.openStore = {};
        HelperDatabasePreparation preparation(std::move(steps), {});
        QSignalSpy prepared(&preparation, &HelperDatabasePreparation::prepared);
        preparation.startIfNeeded();
        bool loopRan = false;
        QTimer::singleShot(300, [&] { loopRan = true; });
        QVERIFY(QTest::qWaitFor([&] { return loopRan; }));
        QVERIFY(preparation.isPreparing());
        QVERIFY(!preparation.modelContainer());

        preparation.cancel();
        QVERIFY(QTest::qWaitFor([&] { return !preparation.isPreparing(); }));
        QVERIFY(!preparation.retryScheduler().hasPendingRetry());
        QVERIFY(!preparation.modelContainer());

        preparation.startIfNeeded();
        QTest::qWait(250);
        QVERIFY(preparation.isPreparing());
        other->release();
        QVERIFY(QTest::qWaitFor([&] { return prepared.count() == 1; }, 20000));
        QVERIFY(preparation.modelContainer());
        QVERIFY(QFileInfo::exists(OrvoKeyboard::AppConfig::sharedDatabaseURL()));
        QCOMPARE(OrvoKeyboard::AppConfig::sharedDefaults()->integer(
                     OrvoKeyboard::LinuxDatabaseUpgradeCoordinator::upgradeMarkerKey),
                 2);
        QCOMPARE(script.announcements, 1);
        // The lock is free again.
        QVERIFY(CommonKit::FileLock::acquire(lockPath, CommonKit::FileLock::Wait::nonBlocking));
        // The real open installed the history maintenance: its one-time recovery ran, with nothing to do.
        QVERIFY(QTest::qWaitFor(
            [] { return OrvoKeyboard::HistoryAudioRecoveryService::hasCompletedRecovery(); }, 20000));
    }

    void lockThatCannotBeTakenGivesNoStore() {
        const QString blocker = QDir::temp().filePath(QStringLiteral("not-a-folder"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const auto container = TestSupport::await(HelperDatabasePreparation::openSharedStore(
            blocker + QStringLiteral("/schema-upgrade.lock"), 10ms, {}, {}));
        QVERIFY(!container);
    }

    // ---- The field-encryption key ----

    // The helper's loop keeps serving a 10 ms timer through its store preparation and its first record
    // while another process holds the key's lock for 3 s in each: the key is moved and read on a worker,
    // and the record waits for its read there. A wait for the key on the loop would leave a gap as long
    // as the hold; a loaded machine leaves gaps of a few hundred milliseconds, so the bound is half the
    // hold (how fast the loop runs is no test's concern).
    void fieldKeyNeverStallsTheLoop_data() {
        QTest::addColumn<QString>("keyring");
        QTest::addColumn<int>("records");
        QTest::addRow("keyring locked: the record is refused after a read on a worker") << "locked" << 0;
        QTest::addRow("keyring unlocked: the key read at start-up serves the record") << "unlocked" << 1;
    }
    void fieldKeyNeverStallsTheLoop() {
        QFETCH(QString, keyring);
        QFETCH(int, records);
        QProcess scenario;
        scenario.start(QStringLiteral(ORVO_HELPER_TEST_DIR "/field-key-stall.sh"),
                       {QStringLiteral(ORVO_HELPER_FIELD_KEY_CHILD),
                        TestSupport::scratchPath(QStringLiteral("field-key-") + keyring), keyring});
        QVERIFY(scenario.waitForFinished(120000));
        const QString output = QString::fromUtf8(scenario.readAllStandardOutput()).trimmed();
        QVERIFY2(scenario.exitStatus() == QProcess::NormalExit && scenario.exitCode() == 0,
                 qPrintable(output + QString::fromUtf8(scenario.readAllStandardError())));
        QHash<QString, qint64> outcome;
        for (const QString& pair : output.split(QLatin1Char('\n')).last().split(QLatin1Char(' '))) {
            const QStringList parts = pair.split(QLatin1Char('='));
            if (parts.size() == 2)
                outcome.insert(parts[0], parts[1].toLongLong());
        }
        QVERIFY2(outcome.value(QStringLiteral("prepared")) == 1, qPrintable(output));
        // The preparation waited out the other process's hold.
        QVERIFY2(outcome.value(QStringLiteral("preparation-ms")) >= 2500, qPrintable(output));
        QCOMPARE(outcome.value(QStringLiteral("records")), records);
        QCOMPARE(outcome.value(QStringLiteral("encrypt-failed")), records == 0 ? 1 : 0);
        constexpr qint64 stallMS = 1500;
        QVERIFY2(outcome.value(QStringLiteral("preparation-gap-ms"), 100000) < stallMS, qPrintable(output));
        // With no key in memory the stop read it again, behind the hold. (With the key in memory the stop
        // never asks for it; the record's own write is not this test's concern.)
        if (records == 0) {
            QVERIFY2(outcome.value(QStringLiteral("stop-ms")) >= 2500, qPrintable(output));
            QVERIFY2(outcome.value(QStringLiteral("stop-gap-ms"), 100000) < stallMS, qPrintable(output));
        }
    }
};

ORVO_TEST_MAIN(tst_HelperDatabasePreparation)
#include "tst_HelperDatabasePreparation.moc"
