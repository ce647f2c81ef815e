#include <CommonKit/CancellationToken.h>
#include <CommonKit/Completion.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <Statistics/LifetimeStatsRecovery.h>
#include <memory>

using namespace OrvoKeyboardHelper;
using namespace std::chrono_literals;
using Outcome = LifetimeStatsRecovery::AttemptOutcome;

namespace {

// A clock that only the recovery's pauses move. A pause returns at once unless the test holds the next one,
// which then waits until released (or cancelled).
struct ScriptedClock {
    std::chrono::milliseconds now{0};
    QList<qint64> pauses;
    std::shared_ptr<CommonKit::Completion<bool>> held;

    void holdNextPause() { held = std::make_shared<CommonKit::Completion<bool>>(); }
    void release() {
        if (auto gate = std::exchange(held, nullptr))
            gate->resolve(true);
    }

    LifetimeStatsRecovery::Sleep sleep() {
        return [this](std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
            return pause(this, duration, std::move(token));
        };
    }

    static QCoro::Task<> pause(ScriptedClock* clock, std::chrono::milliseconds duration,
                               CommonKit::CancellationToken token) {
        clock->pauses.append(duration.count());
        if (auto gate = clock->held) {
            const auto registration = token.onCancel([gate] { gate->resolve(false); });
            co_await CommonKit::awaitCompletion(gate);
        }
        token.throwIfCancelled();
        clock->now += duration;
    }
};

// Attempts that fail `failures` times (all of them when negative) and then succeed, noting the clock's time.
struct ScriptedAttempts {
    ScriptedClock* clock;
    int failures = -1;
    QList<qint64> times{};

    LifetimeStatsRecovery::Attempt attempt() {
        return [this] {
            times.append(clock->now.count());
            if (failures == 0)
                return Outcome::finished;
            if (failures > 0)
                --failures;
            return Outcome::failed;
        };
    }
};

const std::vector<std::chrono::milliseconds> productionDelays{1s, 3s, 10s};

} // namespace

class tst_LifetimeStatsRecovery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void attemptsRunAtOnceAndAfterEachPause_data() {
        QTest::addColumn<QList<int>>("delaySeconds");
        QTest::addColumn<int>("failures");
        QTest::addColumn<QList<qint64>>("attemptTimes");
        QTest::addColumn<QList<qint64>>("pauses");
        const QList<int> production{1, 3, 10};
        QTest::newRow("every attempt fails: four attempts, then it stops")
            << production << -1 << QList<qint64>{0, 1000, 4000, 14000} << QList<qint64>{1000, 3000, 10000};
        QTest::newRow("the second attempt folds")
            << production << 1 << QList<qint64>{0, 1000} << QList<qint64>{1000};
        QTest::newRow("the first attempt folds") << production << 0 << QList<qint64>{0} << QList<qint64>{};
        QTest::newRow("no pauses: one attempt") << QList<int>{} << -1 << QList<qint64>{0} << QList<qint64>{};
    }
    void attemptsRunAtOnceAndAfterEachPause() {
        QFETCH(QList<int>, delaySeconds);
        QFETCH(int, failures);
        std::vector<std::chrono::milliseconds> delays;
        for (int seconds : delaySeconds)
            delays.push_back(std::chrono::seconds(seconds));
        ScriptedClock clock;
        ScriptedAttempts attempts{&clock, failures};
        QObject context;
        LifetimeStatsRecovery recovery(&context, delays, attempts.attempt(), clock.sleep());

        recovery.schedule();
        QVERIFY(recovery.isRunning());
        // Like a task of its own, the run starts on a later turn of the event loop.
        QVERIFY(attempts.times.isEmpty());
        QTRY_VERIFY(!recovery.isRunning());
        QTEST(attempts.times, "attemptTimes");
        QTEST(clock.pauses, "pauses");
    }

    void requestsDuringARunCollapseIntoOneFollowUp() {
        ScriptedClock clock;
        ScriptedAttempts attempts{&clock, 1};
        QObject context;
        LifetimeStatsRecovery recovery(&context, productionDelays, attempts.attempt(), clock.sleep());
        clock.holdNextPause();
        recovery.schedule();
        QTRY_COMPARE(clock.pauses.size(), 1);

        recovery.schedule();
        recovery.schedule();
        QCOMPARE(attempts.times.size(), 1);
        clock.release();
        QTRY_COMPARE(attempts.times.size(), 3);
        QTRY_VERIFY(!recovery.isRunning());
        QTest::qWait(20);
        // The follow-up folded at once; the two requests ran it once.
        QCOMPARE(attempts.times, (QList<qint64>{0, 1000, 1000}));
    }

    void aTextInsertionHoldsTheFoldUntilItEnds() {
        ScriptedClock clock;
        ScriptedAttempts attempts{&clock, 0};
        QObject context;
        LifetimeStatsRecovery recovery(&context, productionDelays, attempts.attempt(), clock.sleep());
        recovery.blockForTextInsertion();

        recovery.schedule();
        recovery.schedule();
        QVERIFY(!recovery.isRunning());
        QVERIFY(recovery.isPendingAfterTextInsertion());
        QVERIFY(recovery.deferUntilTextInsertionEnds());
        QTest::qWait(20);
        QVERIFY(attempts.times.isEmpty());

        QVERIFY(recovery.textInsertionDidEnd());
        QVERIFY(!recovery.isBlockedByTextInsertion());
        QVERIFY(!recovery.isPendingAfterTextInsertion());
        recovery.schedule();
        QTRY_VERIFY(!recovery.isRunning());
        QCOMPARE(attempts.times.size(), 1);

        // An insertion that nobody asked a fold of ends with nothing to run.
        recovery.blockForTextInsertion();
        QVERIFY(!recovery.textInsertionDidEnd());
        QVERIFY(!recovery.deferUntilTextInsertionEnds());

        // A commit that must wait for the insertion asks for its fold directly.
        recovery.foldAfterTextInsertion();
        QVERIFY(recovery.textInsertionDidEnd());
    }

    void anInsertionBeginningDuringAPauseEndsTheRunUntilItEnds() {
        ScriptedClock clock;
        ScriptedAttempts attempts{&clock, 1};
        QObject context;
        LifetimeStatsRecovery recovery(&context, productionDelays, attempts.attempt(), clock.sleep());
        clock.holdNextPause();
        recovery.schedule();
        QTRY_COMPARE(clock.pauses.size(), 1);

        recovery.blockForTextInsertion();
        clock.release();
        QTRY_VERIFY(!recovery.isRunning());
        QCOMPARE(attempts.times.size(), 1);
        QVERIFY(recovery.isPendingAfterTextInsertion());

        QVERIFY(recovery.textInsertionDidEnd());
        recovery.schedule();
        QTRY_VERIFY(!recovery.isRunning());
        QCOMPARE(attempts.times, (QList<qint64>{0, 1000}));
    }

    void anOwnerGoneDuringAPauseEndsTheRun() {
        ScriptedClock clock;
        ScriptedAttempts attempts{&clock, -1};
        QObject context;
        auto recovery = std::make_unique<LifetimeStatsRecovery>(&context, productionDelays,
                                                                attempts.attempt(), clock.sleep());
        clock.holdNextPause();
        recovery->schedule();
        QTRY_COMPARE(clock.pauses.size(), 1);
        recovery->schedule();

        recovery.reset();
        clock.release();
        QTest::qWait(20);
        QCOMPARE(attempts.times.size(), 1);
        QCOMPARE(clock.pauses.size(), 1);
    }
};

ORVO_TEST_MAIN(tst_LifetimeStatsRecovery)
#include "tst_LifetimeStatsRecovery.moc"
