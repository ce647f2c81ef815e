#include "StateMachineHarness.h"

#include <TessimarCore/StateMachine/AppStateMachine.h>
#include <TestSupport/TestMain.h>

#include <QSignalSpy>

using namespace TessimarCore;
using namespace std::chrono_literals;
using S = AppState;
using E = AppEvent;
using Implementer = StateMachineHarness::Implementer;

Q_DECLARE_METATYPE(std::optional<TessimarCore::OutputMode>)
Q_DECLARE_METATYPE(StateMachineHarness::Implementer)

namespace {

// Records two seconds hands-free and stops with the primary key; the stop's report arrives before any
// side effect has run.
void stopATwoSecondHandsFreeRecording(StateMachineHarness& harness) {
    AppStateMachine& machine = *harness.machine;
    machine.send(E::HandsFreeKeyDown{});
    QVERIFY(machine.sendRecordingStarted(1));
    harness.advance(2s);
    machine.send(E::PrimaryKeyDown{});
    machine.send(E::RecordingStopComplete{true, 2000});
}

} // namespace

class tst_AppStateMachineDispatch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondPressWhileTheRecorderStarts_data() {
        QTest::addColumn<int>("gapMS");
        QTest::addColumn<AppState>("expected");
        QTest::newRow("0.3 s") << 300 << AppState(S::InitializingForHandsFree{});
        QTest::newRow("0.4 s") << 400 << AppState(S::InitializingForHandsFree{});
        QTest::newRow("0.41 s") << 410 << AppState(S::InitializingForTapOrHold{});
        QTest::newRow("0.5 s") << 500 << AppState(S::InitializingForTapOrHold{});
    }

    void secondPressWhileTheRecorderStarts() {
        QFETCH(int, gapMS);
        QFETCH(AppState, expected);
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        machine.send(E::PrimaryKeyDown{});
        const auto attempt = machine.currentRecordingAttemptID();
        harness.advance(80ms);
        machine.send(E::PrimaryKeyUp{});
        harness.advance(std::chrono::milliseconds(gapMS));
        machine.send(E::PrimaryKeyDown{});

        QCOMPARE(machine.state(), expected);
        // A double tap only changes the kind of the preparation already under way.
        QCOMPARE(machine.activeRecordingPreparationGeneration(), std::optional<quint64>(1));
        QCOMPARE(machine.currentRecordingAttemptID(), attempt);
        QCOMPARE(harness.log->calls.count(QStringLiteral("recordingAttemptDidBegin(A1)")), 1);
        QCOMPARE(harness.logged(QStringLiteral(
                     "Event .primaryKeyDown handled in state .initializingForTapOrHold (no transition)")),
                 expected.is<S::InitializingForTapOrHold>());
    }

    void secondPressAfterATap_data() {
        QTest::addColumn<int>("gapMS");
        QTest::addColumn<AppState>("expected");
        QTest::newRow("0.4 s") << 400 << AppState(S::RecordingActive{RecordingMode::handsFree});
        QTest::newRow("0.41 s") << 410 << AppState(S::WaitingDoubleClick{});
    }

    void secondPressAfterATap() {
        QFETCH(int, gapMS);
        QFETCH(AppState, expected);
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        machine.send(E::PrimaryKeyDown{});
        QVERIFY(machine.sendRecordingStarted(1));
        harness.advance(100ms);
        machine.send(E::PrimaryKeyUp{});
        harness.advance(std::chrono::milliseconds(gapMS));
        machine.send(E::PrimaryKeyDown{});
        QCOMPARE(machine.state(), expected);
        QCOMPARE(harness.logged(QStringLiteral(
                     "Event .primaryKeyDown handled in state .waitingDoubleClick (no transition)")),
                 expected.is<S::WaitingDoubleClick>());
    }

    void keyReleasedWhileTheRecorderStartsIsATap() {
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        QList<AppState> published;
        connect(&machine, &AppStateMachine::statePublished,
                [&](const AppState& state) { published.append(state); });
        machine.send(E::PrimaryKeyDown{});
        harness.advance(120ms);
        machine.send(E::PrimaryKeyUp{});
        harness.advance(40ms);
        // A second release before the recorder starts changes nothing.
        machine.send(E::PrimaryKeyUp{});
        harness.advance(40ms);
        QVERIFY(machine.sendRecordingStarted(1));
        QCOMPARE(published, (QList<AppState>{S::InitializingForTapOrHold{}, S::WaitingDoubleClick{}}));

        harness.runPending();
        QVERIFY(harness.logged(QStringLiteral("Key hold duration (before double-click wait): 120ms")));
        // The window counts from the release, which was 80 ms ago.
        QTimer* window = harness.timer(QStringLiteral("doubleClickTimer"));
        QVERIFY(window);
        QCOMPARE(window->interval(), 320);
        QVERIFY(window->isSingleShot());

        harness.advance(5s);
        QVERIFY(harness.fire(QStringLiteral("doubleClickTimer")));
        // The recording of a tap is as long as the key was held.
        QCOMPARE(machine.state(), AppState(S::Stopping{120}));
    }

    void longPressThresholdCountsFromTheKeyPress_data() {
        QTest::addColumn<int>("preparationMS");
        QTest::addColumn<int>("remainingMS");
        QTest::newRow("150 ms") << 150 << 450;
        QTest::newRow("599 ms") << 599 << 1;
        QTest::newRow("600 ms") << 600 << 0;
        QTest::newRow("700 ms") << 700 << 0;
    }

    void longPressThresholdCountsFromTheKeyPress() {
        QFETCH(int, preparationMS);
        QFETCH(int, remainingMS);
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        machine.send(E::PrimaryKeyDown{});
        harness.runPending();
        harness.advance(std::chrono::milliseconds(preparationMS));
        QVERIFY(machine.sendRecordingStarted(1));
        harness.runPending();
        QVERIFY(harness.logged(QStringLiteral("Long press timer: elapsed %1ms, remaining %2ms")
                                   .arg(preparationMS)
                                   .arg(remainingMS)));

        QTimer* longPress = harness.timer(QStringLiteral("longPressTimer"));
        if (remainingMS == 0) {
            // Held long enough while the recorder started: push-to-talk at once, and no timer.
            QVERIFY(!longPress);
        } else {
            QVERIFY(longPress);
            QCOMPARE(longPress->interval(), remainingMS);
            QCOMPARE(machine.state(), AppState(S::AwaitingLongPressOrTap{}));
            QVERIFY(harness.fire(QStringLiteral("longPressTimer")));
        }
        QCOMPARE(machine.state(), AppState(S::RecordingActive{RecordingMode::pushToTalk}));
        // Leaving the state drops the timer.
        QVERIFY(!harness.timer(QStringLiteral("longPressTimer")));
    }

    void doubleClickWindowCountsFromTheRelease_data() {
        QTest::addColumn<int>("holdMS");
        QTest::addColumn<int>("effectsDelayMS");
        QTest::addColumn<int>("remainingMS");
        QTest::newRow("effects that run 100 ms after the release wait out the rest of the window")
            << 200 << 100 << 300;
        QTest::newRow("effects that run after the window is over stop at once") << 300 << 500 << 0;
    }

    void doubleClickWindowCountsFromTheRelease() {
        QFETCH(int, holdMS);
        QFETCH(int, effectsDelayMS);
        QFETCH(int, remainingMS);
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        machine.send(E::PrimaryKeyDown{});
        QVERIFY(machine.sendRecordingStarted(1));
        harness.runPending();
        harness.advance(std::chrono::milliseconds(holdMS));
        machine.send(E::PrimaryKeyUp{});
        harness.advance(std::chrono::milliseconds(effectsDelayMS));
        harness.runPending();
        QVERIFY(
            harness.logged(QStringLiteral("Key hold duration (before double-click wait): %1ms").arg(holdMS)));
        if (remainingMS > 0) {
            QTimer* window = harness.timer(QStringLiteral("doubleClickTimer"));
            QVERIFY(window);
            QCOMPARE(window->interval(), remainingMS);
            harness.advance(3s);
            QVERIFY(harness.fire(QStringLiteral("doubleClickTimer")));
        }
        // The recording of a tap is as long as the key was held.
        QCOMPARE(machine.state(), AppState(S::Stopping{holdMS}));
        QVERIFY(!harness.timer(QStringLiteral("doubleClickTimer")));
    }

    void stopDurationIsMeasuredFromTheKeyPress() {
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        machine.send(E::HandsFreeKeyDown{});
        harness.advance(700ms);
        QVERIFY(machine.sendRecordingStarted(1));
        harness.advance(2500ms);
        machine.send(E::HandsFreeKeyDown{});
        QCOMPARE(machine.state(), AppState(S::Stopping{3200}));
        QVERIFY(!machine.isTooBriefForTranscriptionStop());
    }

    void staleRecorderReportsAreDropped() {
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        QVERIFY(!machine.sendRecordingStarted(1));
        QVERIFY(harness.logged(QStringLiteral("Ignoring stale recording-start completion for generation 1")));
        QCOMPARE(machine.state(), AppState());

        machine.send(E::PrimaryKeyDown{});
        QVERIFY(!machine.sendRecordingStarted(2));
        QVERIFY(harness.logged(QStringLiteral("Ignoring stale recording-start completion for generation 2")));
        QVERIFY(!machine.sendRecordingFailed(AppFatalError::NoAudioInput{}, 0));
        QVERIFY(harness.logged(QStringLiteral("Ignoring stale recording-start failure for generation 0")));
        QVERIFY(!machine.sendInitializationTimeout(7));
        QVERIFY(harness.logged(QStringLiteral("Ignoring stale initialization timeout for generation 7")));
        QCOMPARE(machine.state(), AppState(S::InitializingForTapOrHold{}));

        // The user gave up on the first preparation and started another.
        machine.send(E::EscapeKeyDown{});
        machine.send(E::PrimaryKeyDown{});
        QCOMPARE(machine.activeRecordingPreparationGeneration(), std::optional<quint64>(2));
        QVERIFY(!machine.sendRecordingFailed(AppFatalError::NoAudioInput{}, 1));
        QVERIFY(!machine.sendRecordingStarted(1));
        QCOMPARE(machine.state(), AppState(S::InitializingForTapOrHold{}));
        QVERIFY(machine.sendRecordingStarted(2));
        QCOMPARE(machine.state(), AppState(S::AwaitingLongPressOrTap{}));
        QCOMPARE(machine.activeRecordingPreparationGeneration(), std::nullopt);
        // Once started, the same report is stale too.
        QVERIFY(!machine.sendRecordingStarted(2));
    }

    void watchdogEndsAPreparationThatTakesTooLong_data() {
        QTest::addColumn<Implementer>("implementer");
        QTest::newRow("scoped") << Implementer::scoped;
        QTest::newRow("plain") << Implementer::plain;
    }

    void watchdogEndsAPreparationThatTakesTooLong() {
        QFETCH(Implementer, implementer);
        StateMachineHarness harness(implementer);
        AppStateMachine& machine = *harness.machine;
        machine.send(E::HandsFreeKeyDown{});
        harness.runPending();
        QTimer* watchdog = harness.timer(QStringLiteral("initializationTimeoutTimer"));
        QVERIFY(watchdog);
        QCOMPARE(watchdog->interval(), 15000);
        harness.takeCalls();

        harness.advance(15s);
        QVERIFY(harness.fire(QStringLiteral("initializationTimeoutTimer")));
        QCOMPARE(machine.state(), AppState());
        QVERIFY(harness.logged(QStringLiteral("Initialization timed out (15s), cancelling recording")));
        const bool scoped = implementer == Implementer::scoped;
        QCOMPARE(
            harness.takeCalls(),
            (QStringList{QStringLiteral("showAlert(Recording initialization timed out)"),
                         scoped ? QStringLiteral("cancelRecording(A1)") : QStringLiteral("cancelRecording"),
                         scoped ? QStringLiteral("resetSession(A1)") : QStringLiteral("resetSession")}));
        QVERIFY(!harness.timer(QStringLiteral("initializationTimeoutTimer")));
    }

    void watchdogOfAnEndedAttemptIsIgnored() {
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        machine.send(E::PrimaryKeyDown{});
        const RecordingAttemptID first = *machine.currentRecordingAttemptID();
        harness.runPending();
        // The watchdog fires just as the user cancels and starts again; its work runs before theirs.
        QMetaObject::invokeMethod(harness.timer(QStringLiteral("initializationTimeoutTimer")), "timeout");
        machine.send(E::EscapeKeyDown{});
        machine.send(E::PrimaryKeyDown{});
        harness.runPending();
        QVERIFY(harness.logged(QStringLiteral("Ignoring stale initialization watchdog for attempt ") +
                               first.description()));
        QCOMPARE(machine.state(), AppState(S::InitializingForTapOrHold{}));
        QVERIFY(
            !harness.log->calls.contains(QStringLiteral("showAlert(Recording initialization timed out)")));
        // The new attempt has a watchdog of its own.
        QVERIFY(harness.timer(QStringLiteral("initializationTimeoutTimer")));
    }

    void cancelledWatchdogWhoseTimeoutWasQueuedDoesNothing() {
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        machine.send(E::PrimaryKeyDown{});
        harness.runPending();
        machine.send(E::EscapeKeyDown{});
        // Fires after the cancellation was dispatched but before its side effects cancel the watchdog.
        QMetaObject::invokeMethod(harness.timer(QStringLiteral("initializationTimeoutTimer")), "timeout");
        harness.runPending();
        QCOMPARE(machine.state(), AppState());
        QVERIFY(!harness.logged(QStringLiteral("Initialization timed out (15s), cancelling recording")));
        const bool loggedStaleWatchdog = std::any_of(
            harness.logLines->lines.cbegin(), harness.logLines->lines.cend(),
            [](const QString& line) { return line.contains(QLatin1String("stale initialization")); });
        QVERIFY(!loggedStaleWatchdog);
    }

    void watchdogWithoutAttemptsFallsToTheGenerationGuard() {
        StateMachineHarness harness(Implementer::plain);
        AppStateMachine& machine = *harness.machine;
        machine.send(E::PrimaryKeyDown{});
        harness.runPending();
        QMetaObject::invokeMethod(harness.timer(QStringLiteral("initializationTimeoutTimer")), "timeout");
        QVERIFY(machine.sendRecordingStarted(1));
        harness.runPending();
        QVERIFY(harness.logged(QStringLiteral("Ignoring stale initialization timeout for generation 1")));
        QCOMPARE(machine.state(), AppState(S::AwaitingLongPressOrTap{}));
    }

    void maximumRecordingLength() {
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        machine.send(E::TranslationKeyDown{});
        QVERIFY(machine.sendRecordingStarted(1));
        harness.runPending();
        QTimer* maximum = harness.timer(QStringLiteral("recordingTimeoutTimer"));
        QVERIFY(maximum);
        QCOMPARE(maximum->interval(), 599000);
        harness.advance(599s);
        QVERIFY(harness.fire(QStringLiteral("recordingTimeoutTimer")));
        QCOMPARE(machine.state(), AppState(S::Stopping{599000}));
        QVERIFY(!harness.timer(QStringLiteral("recordingTimeoutTimer")));
    }

    void refinementTimeLimit_data() {
        QTest::addColumn<std::optional<OutputMode>>("mode");
        QTest::addColumn<bool>("editingSelection");
        QTest::addColumn<int>("expectedMS");
        QTest::newRow("no mode") << std::optional<OutputMode>() << false << 30000;
        QTest::newRow("direct") << std::optional<OutputMode>(OutputMode::direct) << false << 30000;
        QTest::newRow("prompt") << std::optional<OutputMode>(OutputMode::prompt) << false << 30000;
        QTest::newRow("chat") << std::optional<OutputMode>(OutputMode::chat) << false << 45000;
        QTest::newRow("bash") << std::optional<OutputMode>(OutputMode::bash) << false << 45000;
        QTest::newRow("voice edit") << std::optional<OutputMode>(OutputMode::direct) << true << 45000;
    }

    void refinementTimeLimit() {
        QFETCH(std::optional<OutputMode>, mode);
        QFETCH(bool, editingSelection);
        QFETCH(int, expectedMS);
        StateMachineHarness harness(Implementer::scoped, StateMachineConfig{30, 45});
        AppStateMachine& machine = *harness.machine;
        machine.setOutputMode(mode);
        machine.setEditingSelection(editingSelection);
        machine.send(E::HandsFreeKeyDown{});
        QVERIFY(machine.sendRecordingStarted(1));
        harness.advance(2s);
        machine.send(E::FinishButtonClicked{});
        machine.send(E::RecordingStopComplete{true, 2000});
        harness.runPending();
        QCOMPARE(machine.state(), AppState(S::Finishing{}));
        QTimer* limit = harness.timer(QStringLiteral("refineTimeoutTimer"));
        QVERIFY(limit);
        QCOMPARE(limit->interval(), expectedMS);
        QVERIFY(harness.fire(QStringLiteral("refineTimeoutTimer")));
        QCOMPARE(machine.state(), AppState(S::Error{RecoverableError::refineTimeout}));
    }

    void eachPreparationTakesTheNextGeneration() {
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        machine.send(E::PrimaryKeyDown{});
        QCOMPARE(machine.activeRecordingPreparationGeneration(), std::optional<quint64>(1));
        machine.send(E::HandsFreeKeyDown{});
        QCOMPARE(machine.activeRecordingPreparationGeneration(), std::optional<quint64>(1));
        QVERIFY(machine.sendRecordingFailed(AppFatalError::NoAudioInput{}, 1));
        QCOMPARE(machine.activeRecordingPreparationGeneration(), std::nullopt);
        // From a failure straight into a new preparation.
        machine.send(E::TranslationKeyDown{});
        QCOMPARE(machine.activeRecordingPreparationGeneration(), std::optional<quint64>(2));
        machine.send(E::TranslationKeyDown{});
        QCOMPARE(machine.state(), AppState());
        machine.send(E::PrimaryKeyDown{});
        QCOMPARE(machine.activeRecordingPreparationGeneration(), std::optional<quint64>(3));
    }

    void resetInIdleStillPublishes() {
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        QList<std::pair<AppState, AppState>> transitions;
        machine.setOnStateTransition([&](const AppState& from, const AppState& to) {
            transitions.append({from, to});
        });
        QSignalSpy willChange(&machine, &AppStateMachine::stateWillChange);
        QSignalSpy published(&machine, &AppStateMachine::statePublished);
        machine.reset();
        QCOMPARE(transitions, (QList<std::pair<AppState, AppState>>{{S::Idle{}, S::Idle{}}}));
        QCOMPARE(willChange.count(), 1);
        QCOMPARE(published.count(), 1);
        QCOMPARE(published.first().first().value<AppState>(), AppState());
        QVERIFY(harness.logged(QStringLiteral("State machine reset to idle")));
        harness.runPending();
        QVERIFY(harness.log->calls.isEmpty());
    }

    void resetWhileFinishingStopsEverything() {
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        stopATwoSecondHandsFreeRecording(harness);
        harness.runPending();
        QVERIFY(harness.timer(QStringLiteral("refineTimeoutTimer")));
        QList<std::pair<AppState, AppState>> transitions;
        machine.setOnStateTransition([&](const AppState& from, const AppState& to) {
            transitions.append({from, to});
        });
        harness.takeCalls();

        machine.reset();
        QCOMPARE(transitions, (QList<std::pair<AppState, AppState>>{{S::Finishing{}, S::Idle{}}}));
        QCOMPARE(machine.currentRecordingAttemptID(), std::nullopt);
        QCOMPARE(machine.recordingDurationMS(), std::nullopt);
        for (const auto& timer : harness.createdTimers)
            QVERIFY(!timer);
        harness.runPending();
        QVERIFY(harness.log->calls.isEmpty());
    }

    void resetDropsTextWaitingForInsertion() {
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        stopATwoSecondHandsFreeRecording(harness);
        machine.send(E::RefineCompleted{QStringLiteral("hello")});
        QCOMPARE(machine.pendingRefinedText(), std::optional(QStringLiteral("hello")));
        machine.reset();
        QCOMPARE(machine.pendingRefinedText(), std::nullopt);
        harness.runPending();
        QVERIFY(!harness.log->calls.contains(QStringLiteral("insertText(hello)")));
        QCOMPARE(machine.state(), AppState());
    }

    void sameStateEventsCopyAndHint() {
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        machine.send(E::CopyButtonClicked{});
        QVERIFY(harness.log->calls.isEmpty());

        stopATwoSecondHandsFreeRecording(harness);
        harness.runPending();
        harness.takeCalls();
        machine.send(E::TranslationKeyDown{});
        QCOMPARE(harness.takeCalls(), QStringList{QStringLiteral("showFinishingHint")});

        harness.holdAwaitedCalls();
        machine.send(E::RefineCompleted{QStringLiteral("hello")});
        harness.runPending();
        QCOMPARE(machine.state(), AppState(S::Resetting{}));
        harness.takeCalls();
        machine.send(E::CopyButtonClicked{});
        QCOMPARE(harness.takeCalls(), QStringList{QStringLiteral("copyToClipboard(hello)")});
        harness.releaseAwaitedCalls();
        QCOMPARE(machine.state(), AppState());
    }

    void withoutAnImplementerTransitionsStillHappen() {
        StateMachineHarness harness(Implementer::none);
        AppStateMachine& machine = *harness.machine;
        int transitions = 0;
        machine.setOnStateTransition([&](const AppState&, const AppState&) { ++transitions; });
        machine.send(E::PrimaryKeyDown{});
        QCOMPARE(machine.state(), AppState(S::InitializingForTapOrHold{}));
        QCOMPARE(machine.activeRecordingPreparationGeneration(), std::optional<quint64>(1));
        QCOMPARE(machine.currentRecordingAttemptID(), std::nullopt);
        harness.runPending();
        QVERIFY(machine.sendRecordingStarted(1));
        machine.send(E::PrimaryKeyUp{});
        harness.runPending();
        QVERIFY(harness.fire(QStringLiteral("doubleClickTimer")));
        QCOMPARE(machine.state(), AppState(S::Stopping{0}));
        QCOMPARE(transitions, 4);
    }

    void realTimersFireOnTheirOwn() {
        AppStateMachine machine;
        machine.send(E::PrimaryKeyDown{});
        QVERIFY(machine.sendRecordingStarted(1));
        machine.send(E::PrimaryKeyUp{});
        // The 0.4 s double-click window runs out and the tap's recording stops.
        QTRY_VERIFY_WITH_TIMEOUT(machine.state().is<S::Stopping>(), 10000);
        QVERIFY(machine.isTooBriefForTranscriptionStop());
    }
};

ORVO_TEST_MAIN(tst_AppStateMachineDispatch)
#include "tst_AppStateMachineDispatch.moc"
