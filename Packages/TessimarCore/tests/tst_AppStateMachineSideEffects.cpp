#include "StateMachineHarness.h"

#include <TessimarCore/StateMachine/AppStateMachine.h>
#include <TestSupport/TestMain.h>

using namespace TessimarCore;
using namespace std::chrono_literals;
using S = AppState;
using E = AppEvent;
using Implementer = StateMachineHarness::Implementer;

namespace {

// Starts a recording with `key` and the recorder's report; its calls are taken.
void startRecording(StateMachineHarness& harness, const AppEvent& key) {
    harness.machine->send(key);
    QVERIFY(harness.machine->sendRecordingStarted(1));
    harness.runPending();
    harness.takeCalls();
}

// Records a hands-free dictation of `length` up to the stop; its calls are taken.
void recordHandsFree(StateMachineHarness& harness, std::chrono::milliseconds length) {
    AppStateMachine& machine = *harness.machine;
    machine.send(E::HandsFreeKeyDown{});
    QVERIFY(machine.sendRecordingStarted(*machine.activeRecordingPreparationGeneration()));
    harness.advance(length);
    machine.send(E::HandsFreeKeyDown{});
    harness.runPending();
    harness.takeCalls();
}

// Records a hands-free dictation that reached `finishing`; its calls are taken.
void reachFinishing(StateMachineHarness& harness) {
    recordHandsFree(harness, 2s);
    harness.machine->send(E::RecordingStopComplete{true, 2000});
    harness.runPending();
    QCOMPARE(harness.machine->state(), AppState(S::Finishing{}));
    harness.takeCalls();
}

// Finishes a dictation with "hello" and holds its insertion, which the machine then awaits in `resetting`.
void holdTheInsertion(StateMachineHarness& harness) {
    reachFinishing(harness);
    harness.holdAwaitedCalls();
    harness.machine->send(E::RefineCompleted{QStringLiteral("hello")});
    harness.runPending();
    QCOMPARE(harness.takeCalls(), (QStringList{"processingDidComplete(true)", "insertText(hello)"}));
}

} // namespace

class tst_AppStateMachineSideEffects : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void holdToTalk() {
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        machine.send(E::PrimaryKeyDown{});
        QCOMPARE(harness.takeCalls(), QStringList{"recordingAttemptDidBegin(A1)"});
        harness.runPending();
        QCOMPARE(harness.takeCalls(), (QStringList{"showStartingOverlay", "startRecording(A1)"}));

        harness.advance(100ms);
        QVERIFY(machine.sendRecordingStarted(1));
        harness.runPending();
        QCOMPARE(harness.takeCalls(), (QStringList{"sound(.recordingStarted)", "showRecordingOverlay"}));

        // Held past the threshold: push-to-talk, silently and with the overlay as it is.
        harness.advance(500ms);
        QVERIFY(harness.fire(QStringLiteral("longPressTimer")));
        QCOMPARE(machine.state(), AppState(S::RecordingActive{RecordingMode::pushToTalk}));
        QCOMPARE(harness.takeCalls(), QStringList());

        harness.advance(2s);
        machine.send(E::PrimaryKeyUp{});
        QCOMPARE(harness.takeCalls(), QStringList{"recordingDidLeaveActiveState(1)"});
        harness.runPending();
        QCOMPARE(machine.state(), AppState(S::Stopping{2600}));
        QCOMPARE(harness.takeCalls(), (QStringList{"sound(.primaryKeyUp)", "stopRecording"}));

        machine.send(E::RecordingStopComplete{true, 2600});
        machine.send(E::RefineCompleted{QStringLiteral("Hello world")});
        harness.runPending();
        QCOMPARE(harness.takeCalls(),
                 (QStringList{"processingDidComplete(true)", "insertText(Hello world)", "resetSession(A1)"}));
        QCOMPARE(machine.state(), AppState());
        QCOMPARE(machine.currentRecordingAttemptID(), std::nullopt);
        QCOMPARE(machine.pendingRefinedText(), std::nullopt);
        for (const auto& timer : harness.createdTimers)
            QVERIFY(!timer);
    }

    void insertionIsAwaitedBeforeTheReset() {
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        holdTheInsertion(harness);
        QCOMPARE(machine.state(), AppState(S::Resetting{}));
        // While the text goes in, keys change nothing.
        machine.send(E::PrimaryKeyDown{});
        machine.send(E::EscapeKeyDown{});
        QCOMPARE(machine.state(), AppState(S::Resetting{}));

        harness.releaseAwaitedCalls();
        QCOMPARE(harness.takeCalls(), (QStringList{"insertText(hello) returned", "resetSession(A1)"}));
        QCOMPARE(machine.state(), AppState());
        QVERIFY(harness.logged(QStringLiteral("State: .resetting \u2192 .idle [event: .resetComplete]")));
    }

    void theRefinedTextEndsTheDictation_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("insertionFails");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("logged"); // empty: nothing in particular
        QTest::newRow("text is inserted, then the session resets")
            << QStringLiteral("hello") << false
            << QStringList{"processingDidComplete(true)", "insertText(hello)", "resetSession(A1)"}
            << QString();
        QTest::newRow("empty text hides the overlay instead")
            << QString() << false
            << QStringList{"processingDidComplete(false)", "hideOverlay", "resetSession(A1)"} << QString();
        QTest::newRow("a failed insertion still ends the dictation")
            << QStringLiteral("hello") << true
            << QStringList{"processingDidComplete(true)", "insertText(hello)", "resetSession(A1)"}
            << QStringLiteral("Text insertion failed; finishing the reset");
    }

    void theRefinedTextEndsTheDictation() {
        QFETCH(QString, text);
        QFETCH(bool, insertionFails);
        QFETCH(QStringList, expected);
        QFETCH(QString, logged);
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        reachFinishing(harness);
        static_cast<ScopedRecordingSideEffects*>(harness.implementer.get())->throwFromAwaited =
            insertionFails;
        machine.send(E::RefineCompleted{text});
        harness.runPending();
        QCOMPARE(harness.takeCalls(), expected);
        if (!logged.isEmpty())
            QVERIFY(harness.logged(logged));
        QCOMPARE(machine.state(), AppState());
    }

    void escapeBeforeTheStartRanSkipsTheStaleStart() {
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        machine.send(E::PrimaryKeyDown{});
        const RecordingAttemptID attempt = *machine.currentRecordingAttemptID();
        machine.send(E::EscapeKeyDown{});
        QCOMPARE(harness.takeCalls(), QStringList{"recordingAttemptDidBegin(A1)"});
        harness.runPending();
        QVERIFY(harness.logged(
            QStringLiteral("Skipping stale recording initialization side effects for attempt ") +
            attempt.description()));
        QCOMPARE(harness.takeCalls(), (QStringList{"cancelRecording(A1)", "resetSession(A1)"}));
        QVERIFY(!harness.timer(QStringLiteral("initializationTimeoutTimer")));
        QCOMPARE(machine.state(), AppState());
    }

    void tasksRunAfterSendInDispatchOrder() {
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        machine.send(E::HandsFreeKeyDown{});
        QVERIFY(machine.sendRecordingStarted(1));
        harness.advance(1500ms);
        machine.send(E::HandsFreeKeyDown{});
        machine.send(E::RecordingStopComplete{true, 1500});
        // Only what send() does itself has happened.
        QCOMPARE(harness.takeCalls(),
                 (QStringList{"recordingAttemptDidBegin(A1)", "recordingDidLeaveActiveState(1)"}));
        QVERIFY(harness.createdTimers.isEmpty());

        harness.runPending();
        QCOMPARE(harness.takeCalls(), (QStringList{"sound(.recordingStarted)", "showRecordingOverlay",
                                                   "sound(.handsFreeKeyDown)", "stopRecording"}));
        // The start's task found its attempt no longer initializing; the recording timer came and went.
        QVERIFY(harness.logged(
            QStringLiteral("Skipping stale recording initialization side effects for attempt ") +
            harness.log->attemptNames.key(QStringLiteral("A1")).description()));
        QVERIFY(!harness.timer(QStringLiteral("initializationTimeoutTimer")));
        QVERIFY(!harness.timer(QStringLiteral("recordingTimeoutTimer")));
        QVERIFY(harness.timer(QStringLiteral("refineTimeoutTimer")));
    }

    void implementerDeletedWhileAwaitedMakesLaterCallsNoOps() {
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        holdTheInsertion(harness);

        harness.deleteImplementer();
        QCOMPARE(machine.sideEffects(), nullptr);
        harness.releaseAwaitedCalls();
        QCOMPARE(harness.takeCalls(), QStringList{"insertText(hello) returned"});
        QVERIFY(harness.logged(
            QStringLiteral("Scoped session reset skipped because its delegate is unavailable")));
        QCOMPARE(machine.state(), AppState());

        machine.send(E::PrimaryKeyDown{});
        harness.runPending();
        QCOMPARE(machine.state(), AppState(S::InitializingForTapOrHold{}));
        QCOMPARE(machine.currentRecordingAttemptID(), std::nullopt);
        QVERIFY(harness.log->calls.isEmpty());
    }

    void machineDeletedWhileATaskAwaits() {
        StateMachineHarness harness;
        holdTheInsertion(harness);
        harness.machine.reset();
        harness.releaseAwaitedCalls();
        QCOMPARE(harness.takeCalls(), QStringList{"insertText(hello) returned"});
    }

    void implementerReplacedBeforeTheTaskRuns() {
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        PlainRecordingSideEffects plain(harness.log);
        machine.send(E::PrimaryKeyDown{});
        machine.setSideEffects(&plain);
        harness.runPending();
        QVERIFY(harness.logged(
            QStringLiteral("Scoped recording start skipped because its attempt or delegate is unavailable")));
        QCOMPARE(harness.takeCalls(), (QStringList{"recordingAttemptDidBegin(A1)", "showStartingOverlay"}));

        // The cancellation is dispatched for a scoped implementer that is gone when its task runs.
        machine.setSideEffects(static_cast<ScopedRecordingSideEffects*>(harness.implementer.get()));
        machine.send(E::EscapeKeyDown{});
        machine.setSideEffects(nullptr);
        harness.runPending();
        QVERIFY(harness.logged(
            QStringLiteral("Scoped recording cancellation skipped because its delegate is unavailable")));
        QVERIFY(harness.logged(
            QStringLiteral("Scoped session reset skipped because its delegate is unavailable")));
        QVERIFY(harness.takeCalls().isEmpty());
        QCOMPARE(machine.state(), AppState());
    }

    void plainImplementerFollowsTheGenerations() {
        StateMachineHarness harness(Implementer::plain);
        AppStateMachine& machine = *harness.machine;
        machine.send(E::PrimaryKeyDown{});
        harness.runPending();
        QCOMPARE(harness.takeCalls(), (QStringList{"showStartingOverlay", "startRecording(generation:1)"}));
        QCOMPARE(machine.currentRecordingAttemptID(), std::nullopt);
        machine.send(E::EscapeKeyDown{});
        harness.runPending();
        QCOMPARE(harness.takeCalls(), (QStringList{"cancelRecording", "resetSession"}));

        // A preparation cancelled after a newer one was handed out leaves the newer one alone.
        machine.send(E::PrimaryKeyDown{});
        machine.send(E::EscapeKeyDown{});
        harness.advance(50ms);
        machine.send(E::PrimaryKeyDown{});
        harness.runPending();
        QVERIFY(harness.logged(QStringLiteral("Skipping stale recording initialization side effects")));
        QVERIFY(harness.logged(
            QStringLiteral("Skipping stale recording initialization cancellation side effects")));
        QCOMPARE(harness.takeCalls(), (QStringList{"showStartingOverlay", "startRecording(generation:3)"}));
        harness.advance(100ms);
        QVERIFY(machine.sendRecordingStarted(3));
        // The start time of the newer preparation survived.
        QCOMPARE(machine.recordingDurationMS(), std::optional<qint64>(100));
    }

    void scopedImplementerCancelsEachAttempt() {
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        machine.send(E::PrimaryKeyDown{});
        machine.send(E::EscapeKeyDown{});
        machine.send(E::PrimaryKeyDown{});
        harness.runPending();
        QCOMPARE(harness.takeCalls(),
                 (QStringList{"recordingAttemptDidBegin(A1)", "recordingAttemptDidBegin(A2)",
                              "cancelRecording(A1)", "resetSession(A1)", "showStartingOverlay",
                              "startRecording(A2)"}));
    }

    void stopSoundOnlyFromOneSecond_data() {
        QTest::addColumn<int>("lengthMS");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("999 ms") << 999 << QStringList{"stopRecording"};
        QTest::newRow("1000 ms") << 1000 << QStringList{"sound(.finishButtonClicked)", "stopRecording"};
    }

    void stopSoundOnlyFromOneSecond() {
        QFETCH(int, lengthMS);
        QFETCH(QStringList, expected);
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        machine.send(E::HandsFreeKeyDown{});
        QVERIFY(machine.sendRecordingStarted(1));
        harness.runPending();
        harness.advance(std::chrono::milliseconds(lengthMS));
        harness.takeCalls();
        machine.send(E::FinishButtonClicked{});
        harness.runPending();
        QCOMPARE(harness.takeCalls(), QStringList{"recordingDidLeaveActiveState(1)"} + expected);
        QVERIFY(harness.logged(QStringLiteral("Entering stopping state with duration: %1ms").arg(lengthMS)));
    }

    void aStopWithNothingToTranscribeEndsInIdle_data() {
        QTest::addColumn<int>("lengthMS");
        QTest::addColumn<AppEvent>("event");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("a brief recording's completed stop shows the info overlay")
            << 400 << AppEvent(E::RecordingStopComplete{true, 400})
            << QStringList{"showInfoOverlay", "resetSession(A1)"};
        QTest::newRow("a brief recording's cancelled stop only resets")
            << 400 << AppEvent(E::RecordingCancelled{}) << QStringList{"resetSession(A1)"};
        QTest::newRow("a stop that brought no audio hides the overlay")
            << 3000 << AppEvent(E::RecordingStopComplete{false, 3000})
            << QStringList{"hideOverlay", "resetSession(A1)"};
    }

    void aStopWithNothingToTranscribeEndsInIdle() {
        QFETCH(int, lengthMS);
        QFETCH(AppEvent, event);
        QFETCH(QStringList, expected);
        StateMachineHarness harness;
        recordHandsFree(harness, std::chrono::milliseconds(lengthMS));
        harness.machine->send(event);
        harness.runPending();
        QCOMPARE(harness.takeCalls(), expected);
        QCOMPARE(harness.machine->state(), AppState());
    }

    void eventsIgnoredWhileStoppingKeepTheMeasuredStop_data() {
        QTest::addColumn<AppEvent>("event");
        QTest::newRow("capture stopped") << AppEvent(E::CaptureStopped{});
        QTest::newRow("primary key") << AppEvent(E::PrimaryKeyDown{});
        QTest::newRow("finish button") << AppEvent(E::FinishButtonClicked{});
        QTest::newRow("refine completed") << AppEvent(E::RefineCompleted{QStringLiteral("early")});
    }

    void eventsIgnoredWhileStoppingKeepTheMeasuredStop() {
        QFETCH(AppEvent, event);
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        recordHandsFree(harness, 800ms);
        QCOMPARE(machine.state(), AppState(S::Stopping{800}));

        // The recorder takes its time; what arrives meanwhile moves nothing and stops nothing again.
        harness.advance(700ms);
        machine.send(event);
        harness.runPending();
        QCOMPARE(machine.state(), AppState(S::Stopping{800}));
        QVERIFY(machine.isTooBriefForTranscriptionStop());
        QVERIFY(!harness.log->calls.contains(QStringLiteral("stopRecording")));

        // Too brief to transcribe, however long the recorder took to report.
        machine.send(E::RecordingStopComplete{true, 1500});
        harness.runPending();
        QCOMPARE(machine.state(), AppState());
        QCOMPARE(harness.takeCalls(), (QStringList{"showInfoOverlay", "resetSession(A1)"}));
    }

    // The press that starts the next dictation can come before the finished one's idle effects ran; its
    // length still counts from that press.
    void aDictationStartedRightAfterTheResetKeepsItsLength() {
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        reachFinishing(harness);
        machine.send(E::RefineCompleted{QStringLiteral("Hello")});
        // One turn at a time, so the turn that reaches idle leaves its own effects queued.
        for (int turn = 0; turn < 20 && !machine.state().isIdle(); ++turn)
            QCoreApplication::processEvents();
        QCOMPARE(machine.state(), AppState());
        harness.takeCalls();

        machine.send(E::HandsFreeKeyDown{});
        harness.runPending();
        QVERIFY(machine.sendRecordingStarted(*machine.activeRecordingPreparationGeneration()));
        harness.advance(3s);
        machine.send(E::HandsFreeKeyDown{});
        harness.runPending();
        QCOMPARE(machine.state(), AppState(S::Stopping{3000}));
        QVERIFY(!machine.isTooBriefForTranscriptionStop());
    }

    void modeSwitchDuringPreparationKeepsTheStart() {
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        machine.send(E::PrimaryKeyDown{});
        harness.runPending();
        QPointer<QTimer> firstWatchdog = harness.timer(QStringLiteral("initializationTimeoutTimer"));
        QVERIFY(firstWatchdog);
        harness.takeCalls();

        machine.send(E::HandsFreeKeyDown{});
        harness.runPending();
        QVERIFY(harness.logged(
            QStringLiteral("Mode switch during initialization: .initializingForTapOrHold \u2192 "
                           ".initializingForHandsFree, skipping side effects")));
        QVERIFY(harness.takeCalls().isEmpty());
        QVERIFY(!firstWatchdog);
        QVERIFY(harness.timer(QStringLiteral("initializationTimeoutTimer")));

        QVERIFY(machine.sendRecordingStarted(1));
        harness.runPending();
        QCOMPARE(machine.state(), AppState(S::RecordingActive{RecordingMode::handsFree}));
        QCOMPARE(harness.takeCalls(), (QStringList{"sound(.recordingStarted)", "showRecordingOverlay"}));
        QVERIFY(!harness.timer(QStringLiteral("initializationTimeoutTimer")));
    }

    void cancellingARecordingWindsItUp_data() {
        QTest::addColumn<AppEvent>("start");
        QTest::addColumn<AppEvent>("cancel");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("escape during a hands-free recording also hides the overlay and the refinement")
            << AppEvent(E::HandsFreeKeyDown{}) << AppEvent(E::EscapeKeyDown{})
            << QStringList{"recordingDidLeaveActiveState(1)", "cancelRecording(A1)", "hideOverlay",
                           "cancelRefining", "resetSession(A1)"};
        QTest::newRow("the cancel button during a translation resets at once")
            << AppEvent(E::TranslationKeyDown{}) << AppEvent(E::CancelButtonClicked{})
            << QStringList{"recordingDidLeaveActiveState(1)", "cancelRecording(A1)", "resetSession(A1)"};
    }

    void cancellingARecordingWindsItUp() {
        QFETCH(AppEvent, start);
        QFETCH(AppEvent, cancel);
        QFETCH(QStringList, expected);
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        startRecording(harness, start);
        machine.send(cancel);
        harness.runPending();
        QCOMPARE(harness.takeCalls(), expected);
        QCOMPARE(machine.state(), AppState());
    }

    void cancelWhileFinishingThenStartAgain() {
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        reachFinishing(harness);
        machine.send(E::EscapeKeyDown{});
        harness.runPending();
        QCOMPARE(machine.state(), AppState(S::Error{RecoverableError::processingCancelled}));
        QCOMPARE(harness.takeCalls(), (QStringList{"sound(.escapeKeyDown)", "cancelRefining"}));
        QVERIFY(!harness.timer(QStringLiteral("refineTimeoutTimer")));

        // The cancelled work's failure still arrives and replaces the error.
        machine.send(E::TranscriptionFailed{QStringLiteral("aborted")});
        harness.runPending();
        QCOMPARE(harness.takeCalls(), QStringList{"sound(.transcriptionFailed(messageChars:7))"});

        // A new dictation releases the failed attempt before it starts.
        machine.send(E::PrimaryKeyDown{});
        harness.runPending();
        QCOMPARE(harness.takeCalls(), (QStringList{"recordingAttemptDidBegin(A2)", "resetSession(A1)",
                                                   "showStartingOverlay", "startRecording(A2)"}));
    }

    void failureWhileRecordingCancelsIt() {
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        startRecording(harness, E::PrimaryKeyDown{});
        machine.send(E::RecordingFailed{AppFatalError::NoAudioInput{}});
        harness.runPending();
        QCOMPARE(harness.takeCalls(),
                 (QStringList{"recordingDidLeaveActiveState(1)", "sound(.recordingFailed(kind:noAudioInput))",
                              "cancelRecording(A1)"}));
        QVERIFY(!harness.timer(QStringLiteral("longPressTimer")));

        machine.send(E::EscapeKeyDown{});
        harness.runPending();
        QCOMPARE(harness.takeCalls(), (QStringList{"hideOverlay", "resetSession(A1)"}));
    }

    void failedPreparationDoesNotCancel() {
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        machine.send(E::PrimaryKeyDown{});
        harness.runPending();
        harness.takeCalls();
        QVERIFY(machine.sendRecordingFailed(AppFatalError::MicrophoneNotAuthorized{}, 1));
        harness.runPending();
        QCOMPARE(harness.takeCalls(), QStringList{"sound(.recordingFailed(kind:microphoneNotAuthorized))"});
        QVERIFY(!harness.timer(QStringLiteral("initializationTimeoutTimer")));
    }

    void retryFromTheKeptAudio() {
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        reachFinishing(harness);
        QVERIFY(harness.fire(QStringLiteral("refineTimeoutTimer")));
        harness.takeCalls();
        machine.send(E::RetryButtonClicked{});
        harness.runPending();
        QCOMPARE(machine.state(), AppState(S::Retrying{}));
        QCOMPARE(harness.takeCalls(), QStringList{"retryFromCachedAudio"});
        QVERIFY(harness.timer(QStringLiteral("refineTimeoutTimer")));

        machine.send(E::RefineCompleted{QStringLiteral("again")});
        harness.runPending();
        QCOMPARE(harness.takeCalls(),
                 (QStringList{"processingDidComplete(true)", "insertText(again)", "resetSession(A1)"}));
        QVERIFY(!harness.timer(QStringLiteral("refineTimeoutTimer")));
    }

    void cancelWhileRetryingWindsUp() {
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        reachFinishing(harness);
        machine.send(E::TranscriptionFailed{QStringLiteral("bad")});
        machine.send(E::RetryButtonClicked{});
        harness.runPending();
        harness.takeCalls();
        machine.send(E::CancelButtonClicked{});
        harness.runPending();
        QCOMPARE(harness.takeCalls(),
                 (QStringList{"cancelRecording(A1)", "hideOverlay", "cancelRefining", "resetSession(A1)"}));
        QCOMPARE(machine.state(), AppState());
    }

    void captureStartedElsewhereRecordsHandsFree() {
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        machine.send(E::CaptureStarted{});
        QCOMPARE(machine.recordingDurationMS(), std::nullopt);
        harness.runPending();
        QCOMPARE(harness.takeCalls(), (QStringList{"sound(.captureStarted)", "showRecordingOverlay"}));
        QVERIFY(harness.logged(
            QStringLiteral("Background recording: set recordingStartTime for capture session")));
        harness.advance(1500ms);
        QCOMPARE(machine.recordingDurationMS(), std::optional<qint64>(1500));
        machine.send(E::CaptureStopped{});
        QCOMPARE(machine.state(), AppState(S::Stopping{1500}));
    }

    void tapThenSecondPressRecordsHandsFree() {
        StateMachineHarness harness;
        AppStateMachine& machine = *harness.machine;
        startRecording(harness, E::PrimaryKeyDown{});
        harness.advance(150ms);
        machine.send(E::PrimaryKeyUp{});
        harness.runPending();
        // The wait for a second press is silent.
        QCOMPARE(harness.takeCalls(), QStringList{});
        harness.advance(200ms);
        machine.send(E::PrimaryKeyDown{});
        harness.runPending();
        QCOMPARE(machine.state(), AppState(S::RecordingActive{RecordingMode::handsFree}));
        QCOMPARE(harness.takeCalls(), QStringList{"showRecordingOverlay"});
        QVERIFY(harness.timer(QStringLiteral("recordingTimeoutTimer")));
        QVERIFY(!harness.timer(QStringLiteral("doubleClickTimer")));
    }
};

ORVO_TEST_MAIN(tst_AppStateMachineSideEffects)
#include "tst_AppStateMachineSideEffects.moc"
