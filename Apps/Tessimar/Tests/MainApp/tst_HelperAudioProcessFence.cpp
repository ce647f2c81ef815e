#include "VirtualClock.h"

#include <CommonKit/CancellationToken.h>
#include <CommonKit/Sleep.h>
#include <TestSupport/Await.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <MainApp/Services/HelperAudioProcessFence.h>
#include <MainApp/Services/MainAppTerminationCoordinator.h>
#include <optional>

using namespace std::chrono_literals;
using OrvoKeyboard::HelperAudioProcessFence;
using OrvoKeyboard::MainAppTerminationCoordinator;

namespace {

// A helper process on the virtual clock: it ends `exitDelay` after its polite request (never when it
// ignores it), at once when forced, and counts what it received.
struct StubHelper {
    qint32 pid = 0;
    std::optional<std::chrono::milliseconds> exitDelay;
    std::optional<std::chrono::milliseconds> endedAt;
    int terminateRequests = 0;
    int forceRequests = 0;
    std::optional<std::chrono::milliseconds> firstForceAt;
};

struct Run {
    bool result = false;
    std::chrono::milliseconds endedAt{0};
};

enum class Behaviour { none, promptExit, slowExit, ignoresTerminate, exitsAfterTwelveSeconds };

} // namespace

Q_DECLARE_METATYPE(Behaviour)

// The fence that stops every helper process, on a virtual clock with helpers that exit promptly, slowly or
// not at all, and the termination coordinator's answers to quit requests and launches.
class tst_HelperAudioProcessFence : public QObject {
    Q_OBJECT

    VirtualClock clock;
    std::vector<std::shared_ptr<StubHelper>> helpers;
    bool pendingLaunch = false;
    // Runs at every check of the fence, before it looks at the helpers.
    std::function<void()> beforeEachCheck;

    void addHelper(Behaviour behaviour) {
        auto helper = std::make_shared<StubHelper>();
        helper->pid = 4000 + qint32(helpers.size());
        switch (behaviour) {
        case Behaviour::none:
            return;
        case Behaviour::promptExit:
            helper->exitDelay = 0ms;
            break;
        case Behaviour::slowExit:
            helper->exitDelay = 3s;
            break;
        case Behaviour::ignoresTerminate:
        case Behaviour::exitsAfterTwelveSeconds:
            break;
        }
        helpers.push_back(helper);
    }

    bool terminated(const StubHelper& helper) const {
        return helper.endedAt && clock.elapsed() >= *helper.endedAt;
    }

    HelperAudioProcessFence fence(HelperAudioProcessFence::Timing timing, bool forceKills = true) {
        return HelperAudioProcessFence(
            timing,
            [this, forceKills] {
                if (beforeEachCheck)
                    beforeEachCheck();
                QList<HelperAudioProcessFence::ProcessHandle> handles;
                for (const auto& helper : helpers) {
                    handles.append({helper->pid, [this, helper] { return terminated(*helper); },
                                    [this, helper] {
                                        ++helper->terminateRequests;
                                        if (helper->exitDelay && !helper->endedAt)
                                            helper->endedAt = clock.elapsed() + *helper->exitDelay;
                                    },
                                    [this, helper, forceKills] {
                                        ++helper->forceRequests;
                                        if (!helper->firstForceAt)
                                            helper->firstForceAt = clock.elapsed();
                                        if (forceKills &&
                                            (!helper->endedAt || *helper->endedAt > clock.elapsed()))
                                            helper->endedAt = clock.elapsed();
                                    }});
                }
                return handles;
            },
            [this] { return pendingLaunch; }, [this] { return clock.nanoseconds(); },
            [this](std::chrono::milliseconds duration, CommonKit::CancellationToken token) -> QCoro::Task<> {
                try {
                    co_await clock.sleep(duration, token);
                } catch (const CommonKit::CancelledError&) {
                }
            });
    }

    Run run(HelperAudioProcessFence fence, CommonKit::CancellationToken token = {}) {
        const bool result = TestSupport::await(fence.stopAllAndConfirmQuiescence(token), 60s);
        return {result, clock.elapsed()};
    }

private Q_SLOTS:
    void init() {
        clock = VirtualClock();
        helpers.clear();
        pendingLaunch = false;
        beforeEachCheck = {};
    }

    // The Part's edge cases, by timing and helper: the result, when it comes, and what each helper was asked.
    void stopsEveryHelper_data() {
        QTest::addColumn<bool>("quitTiming");
        QTest::addColumn<Behaviour>("behaviour");
        QTest::addColumn<bool>("forceKills");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("endsAtMs");
        QTest::addColumn<int>("terminateRequests");
        QTest::addColumn<int>("firstForceAtMs");
        QTest::addRow("a quit with no helper replies after the quiet window, at the fifth check")
            << true << Behaviour::none << true << true << 200 << 0 << -1;
        QTest::addRow("a quit whose helper exits promptly replies 0.2 s after it is gone")
            << true << Behaviour::promptExit << true << true << 250 << 1 << -1;
        QTest::addRow("a quit whose helper takes 3 s replies 0.2 s after that")
            << true << Behaviour::slowExit << true << true << 3200 << 1 << -1;
        QTest::addRow("a helper ignoring the request is asked once and forced from 10 s on")
            << true << Behaviour::ignoresTerminate << true << true << 10250 << 1 << 10000;
        QTest::addRow("a helper surviving the force until 12 s leaves the quit unconfirmed")
            << true << Behaviour::exitsAfterTwelveSeconds << false << false << 12000 << 1 << 10000;
        QTest::addRow("a restart with no helper waits out the grace period, then the quiet window")
            << false << Behaviour::none << true << true << 950 << 0 << -1;
        QTest::addRow("a restart whose helper exits promptly still waits out the grace period")
            << false << Behaviour::promptExit << true << true << 950 << 1 << -1;
        QTest::addRow("a restart whose helper takes 3 s forces it once the grace period ends")
            << false << Behaviour::slowExit << true << true << 1000 << 1 << 750;
    }
    void stopsEveryHelper() {
        QFETCH(bool, quitTiming);
        QFETCH(Behaviour, behaviour);
        QFETCH(bool, forceKills);
        QFETCH(bool, result);
        QFETCH(int, endsAtMs);
        QFETCH(int, terminateRequests);
        QFETCH(int, firstForceAtMs);
        addHelper(behaviour);
        const Run outcome = run(fence(quitTiming ? HelperAudioProcessFence::Timing::quit()
                                                 : HelperAudioProcessFence::Timing::restart(),
                                      forceKills));
        QCOMPARE(outcome.result, result);
        QCOMPARE(outcome.endedAt.count(), endsAtMs);
        for (const auto& helper : helpers) {
            QCOMPARE(helper->terminateRequests, terminateRequests);
            QCOMPARE(helper->firstForceAt ? int(helper->firstForceAt->count()) : -1, firstForceAtMs);
            if (!forceKills)
                QCOMPARE(helper->forceRequests, 40); // every poll from 10 s to 12 s
        }
    }

    // A launch in flight counts as activity: quiet begins only once its completion was handled, and the
    // helper it started is asked to end.
    void launchInFlightHoldsTheQuit() {
        pendingLaunch = true;
        auto helper = std::make_shared<StubHelper>();
        helper->pid = 4100;
        helper->exitDelay = 0ms;
        helper->endedAt = 0ms; // not started yet
        helpers.push_back(helper);
        beforeEachCheck = [this, helper] {
            if (pendingLaunch && clock.elapsed() >= 1s) {
                pendingLaunch = false;
                helper->endedAt.reset();
            }
        };
        const Run outcome = run(fence(HelperAudioProcessFence::Timing::quit()));
        QVERIFY(outcome.result);
        QCOMPARE(helper->terminateRequests, 1);
        QCOMPARE(outcome.endedAt.count(), 1250);
    }

    void zeroTimingNeverConfirms() {
        HelperAudioProcessFence::Timing timing{0, 0, 200'000'000ULL, 50ms, true};
        const Run outcome = run(fence(timing));
        QVERIFY(!outcome.result);
        QCOMPARE(outcome.endedAt.count(), 0);
    }

    void cancellationEndsTheFenceAtTheNextCheck() {
        addHelper(Behaviour::ignoresTerminate);
        CommonKit::CancellationSource cancel;
        beforeEachCheck = [this, cancel] {
            if (clock.elapsed() >= 300ms)
                cancel.cancel();
        };
        const Run outcome = run(fence(HelperAudioProcessFence::Timing::restart()), cancel.token());
        QVERIFY(!outcome.result);
        QCOMPARE(outcome.endedAt.count(), 300);
        QCOMPARE(helpers.front()->forceRequests, 0);
    }

    // The first quit request starts the stop and the reply follows it; a second one waits for the same
    // reply; one after the reply terminates at once. From the first request on no launch is registered.
    void quitRequestsAndLaunches() {
        MainAppTerminationCoordinator coordinator;
        const std::optional<QUuid> before = coordinator.beginHelperLaunch();
        QVERIFY(before);
        QVERIFY(coordinator.hasPendingHelperLaunches());
        coordinator.finishHelperLaunch(*before);
        QVERIFY(!coordinator.hasPendingHelperLaunches());

        auto stopped = std::make_shared<bool>(false);
        QList<bool> replies;
        int stops = 0;
        const auto stop = [&stops, stopped]() -> QCoro::Task<bool> {
            ++stops;
            while (!*stopped)
                co_await CommonKit::sleepFor(5ms);
            co_return true;
        };
        const auto reply = [&replies](bool gone) { replies.append(gone); };
        using Disposition = MainAppTerminationCoordinator::RequestDisposition;
        QCOMPARE(coordinator.requestTermination(stop, reply), Disposition::started);
        QCOMPARE(coordinator.phase().kind, MainAppTerminationCoordinator::PhaseKind::waiting);
        QVERIFY(!coordinator.beginHelperLaunch());
        QCOMPARE(coordinator.requestTermination(stop, reply), Disposition::alreadyWaiting);
        *stopped = true;
        QVERIFY(QTest::qWaitFor([&] { return !replies.isEmpty(); }));
        QCOMPARE(replies, QList<bool>{true});
        QCOMPARE(stops, 1);
        QCOMPARE(coordinator.phase().kind, MainAppTerminationCoordinator::PhaseKind::replied);
        QCOMPARE(coordinator.requestTermination(stop, reply), Disposition::alreadyReplied);
        QVERIFY(!coordinator.beginHelperLaunch());
        QTest::qWait(20);
        QCOMPARE(replies.size(), 1);
    }
};

ORVO_TEST_MAIN(tst_HelperAudioProcessFence)
#include "tst_HelperAudioProcessFence.moc"
