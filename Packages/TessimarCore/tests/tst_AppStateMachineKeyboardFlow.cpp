#include "ProcessorHarness.h"
#include "StateMachineHarness.h"

#include <TessimarCore/InputAbstraction/KeyboardShortcut.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>
#include <TestSupport/TestMain.h>

using namespace TessimarCore;
using namespace std::chrono_literals;
using S = AppState;
using E = AppEvent;

namespace {

// The recording intents of the keyboard, routed into the machine the way the helper's key wiring does:
// each intent only in the states where it means something.
class KeyboardRouting {
public:
    explicit KeyboardRouting(AppStateMachine& machine)
        : m_machine(machine) {}

    bool isHandsFreeRecording() const {
        const std::optional<RecordingMode> mode = m_machine.state().recordingMode();
        return mode && *mode != RecordingMode::pushToTalk;
    }

    void route(const KeyboardOutputEvent& intent) {
        const AppState& state = m_machine.state();
        switch (intent.kind()) {
        case KeyboardOutputEvent::Kind::primaryKeyDown:
            if (acceptsPrimaryDown(state))
                m_machine.send(E::PrimaryKeyDown{});
            break;
        case KeyboardOutputEvent::Kind::primaryKeyUp:
            if (isKeyHeldState(state))
                m_machine.send(E::PrimaryKeyUp{});
            break;
        case KeyboardOutputEvent::Kind::handsFreeStart:
            if (state.is<S::Idle, S::Error, S::Failure, S::RecordingActive, S::InitializingForTapOrHold,
                         S::AwaitingLongPressOrTap, S::WaitingDoubleClick>()) {
                if (intent.variant() == HandsFreeVariant::translation)
                    m_machine.send(E::TranslationKeyDown{});
                else
                    m_machine.send(E::HandsFreeKeyDown{});
            }
            break;
        case KeyboardOutputEvent::Kind::handsFreeStop:
            if (!isKeyHeldState(state))
                break;
            if (state.is<S::InitializingForTranslation>() ||
                state.recordingMode() == RecordingMode::translationModeHandsFree)
                m_machine.send(E::TranslationKeyDown{});
            else
                m_machine.send(E::HandsFreeKeyDown{});
            break;
        case KeyboardOutputEvent::Kind::cancelRequested:
            if (!state.isIdle())
                m_machine.send(E::EscapeKeyDown{});
            break;
        case KeyboardOutputEvent::Kind::modifierStateChanged:
        // Whether a released translation shortcut was held long enough to end it is the helper's timing.
        case KeyboardOutputEvent::Kind::translationReleased:
            break;
        }
    }

private:
    static bool acceptsPrimaryDown(const AppState& state) {
        if (state.is<S::Idle, S::Error, S::Failure, S::InitializingForTapOrHold, S::WaitingDoubleClick,
                     S::Finishing>())
            return true;
        return state.is<S::RecordingActive>() && state.recordingMode() != RecordingMode::pushToTalk;
    }
    static bool isKeyHeldState(const AppState& state) {
        return state.isInitializing() || state.isRecording();
    }

    AppStateMachine& m_machine;
};

const KeyModifiers fn = KeyModifiers::fn();
const KeyModifiers fnShift{KeyModifiers::fnBit | KeyModifiers::shiftBit};

} // namespace

// The machine driven by the real keyboard input processor fed by a simulated input source, with the
// machine's clock following the key events' time stamps. The recorder's and the transcription's
// reports are sent by the test, as the session would send them.
class tst_AppStateMachineKeyboardFlow : public QObject {
    Q_OBJECT

    std::unique_ptr<StateMachineHarness> machineHarness;
    std::unique_ptr<ProcessorHarness> keyboard;
    std::unique_ptr<KeyboardRouting> routing;
    QStringList states;

    AppStateMachine& machine() { return *machineHarness->machine; }

    // Sends the events and runs what they set off in the keyboard processor and in the machine.
    void keys(const KeyboardEventSequenceBuilder& sequence) {
        keyboard->send(sequence.build());
        machineHarness->runPending();
    }
    KeyboardEventSequenceBuilder after(std::chrono::milliseconds pause) {
        auto sequence = keyboard->sequence();
        sequence.delay(pause - KeyboardEventSequenceBuilder::timeIncrement);
        return sequence;
    }
    // Moves the clocks on without a key event.
    void wait(std::chrono::milliseconds pause) {
        keyboard->cursor += pause;
        machineHarness->advance(pause);
    }
    void recorderStarted() {
        QVERIFY(machine().sendRecordingStarted(*machine().activeRecordingPreparationGeneration()));
        machineHarness->runPending();
    }
    void report(const AppEvent& event) {
        machine().send(event);
        machineHarness->runPending();
    }
    QStringList takeStates() { return std::exchange(states, {}); }

private Q_SLOTS:
    void init() {
        machineHarness = std::make_unique<StateMachineHarness>();
        keyboard = std::make_unique<ProcessorHarness>();
        routing = std::make_unique<KeyboardRouting>(machine());
        keyboard->processor.setOnOutputEvent(
            [this](const KeyboardOutputEvent& intent) { routing->route(intent); });
        keyboard->processor.setQueryIsHandsFreeRecording([this] { return routing->isHandsFreeRecording(); });
        keyboard->processor.updateCancelAvailability(true, true, true);
        // The machine reads the time of the key event being handled.
        const KeyboardInputEvent::Clock::time_point start = keyboard->cursor;
        const QDateTime startDate = machineHarness->now;
        machine().setDateProvider([this, start, startDate] {
            const auto sinceStart =
                std::chrono::duration_cast<std::chrono::milliseconds>(keyboard->cursor - start);
            return startDate.addMSecs(sinceStart.count() -
                                      KeyboardEventSequenceBuilder::timeIncrement.count());
        });
        connect(&machine(), &AppStateMachine::statePublished,
                [this](const AppState& state) { states.append(state.privacySafeLogDescription()); });
        states.clear();
    }

    void cleanup() {
        routing.reset();
        keyboard.reset();
        machineHarness.reset();
    }

    void holdToTalk() {
        keys(keyboard->sequence().flagsChanged(fn));
        wait(100ms);
        recorderStarted();
        wait(500ms);
        QVERIFY(machineHarness->fire(QStringLiteral("longPressTimer")));
        keys(after(1400ms).flagsChanged({}));
        QCOMPARE(takeStates(), (QStringList{".initializingForTapOrHold", ".awaitingLongPressOrTap",
                                            ".recordingActive(pushToTalk)", ".stopping(durationMS:2000)"}));
        report(E::RecordingStopComplete{true, 2000});
        report(E::RefineCompleted{QStringLiteral("Hello")});
        QCOMPARE(takeStates(), (QStringList{".finishing", ".resetting", ".idle"}));
        QCOMPARE(machineHarness->takeCalls(),
                 (QStringList{"recordingAttemptDidBegin(A1)", "showStartingOverlay", "startRecording(A1)",
                              "sound(.recordingStarted)", "showRecordingOverlay",
                              "recordingDidLeaveActiveState(1)", "sound(.primaryKeyUp)", "stopRecording",
                              "processingDidComplete(true)", "insertText(Hello)", "resetSession(A1)"}));
    }

    void tapIsTooBriefToTranscribe() {
        keys(keyboard->sequence().flagsChanged(fn));
        wait(60ms);
        recorderStarted();
        keys(after(90ms).flagsChanged({}));
        wait(400ms);
        QVERIFY(machineHarness->fire(QStringLiteral("doubleClickTimer")));
        QCOMPARE(takeStates(), (QStringList{".initializingForTapOrHold", ".awaitingLongPressOrTap",
                                            ".waitingDoubleClick", ".stopping(durationMS:150)"}));
        QVERIFY(machine().isTooBriefForTranscriptionStop());
        // The log says it was a tap, not a recording that went wrong.
        QVERIFY(
            machineHarness->logged(QStringLiteral("Trigger key tapped for 150 ms, shorter than the 600 ms "
                                                  "hold that records: the recording ends without a "
                                                  "transcription")));
        report(E::RecordingStopComplete{true, 150});
        QCOMPARE(takeStates(), QStringList{".idle"});
        QCOMPARE(machineHarness->takeCalls(),
                 (QStringList{"recordingAttemptDidBegin(A1)", "showStartingOverlay", "startRecording(A1)",
                              "sound(.recordingStarted)", "showRecordingOverlay",
                              "recordingDidLeaveActiveState(1)", "stopRecording", "showInfoOverlay",
                              "resetSession(A1)"}));
    }

    void doubleTapRecordsHandsFree() {
        // Both presses come before the recorder has started.
        keys(keyboard->sequence().flagsChanged(fn));
        keys(after(80ms).flagsChanged({}));
        keys(after(170ms).flagsChanged(fn));
        keys(after(80ms).flagsChanged({}));
        recorderStarted();
        QCOMPARE(takeStates(), (QStringList{".initializingForTapOrHold", ".initializingForHandsFree",
                                            ".recordingActive(handsFree)"}));
        // Released keys do not stop it; the next press does.
        keys(after(2670ms).flagsChanged(fn));
        keys(after(90ms).flagsChanged({}));
        QCOMPARE(takeStates(), QStringList{".stopping(durationMS:3000)"});
        report(E::RecordingStopComplete{true, 3000});
        report(E::RefineCompleted{});
        QCOMPARE(takeStates(), (QStringList{".finishing", ".resetting", ".idle"}));
        QCOMPARE(machineHarness->takeCalls(),
                 (QStringList{"recordingAttemptDidBegin(A1)", "showStartingOverlay", "startRecording(A1)",
                              "sound(.recordingStarted)", "showRecordingOverlay",
                              "recordingDidLeaveActiveState(1)", "sound(.handsFreeKeyDown)", "stopRecording",
                              "processingDidComplete(false)", "hideOverlay", "resetSession(A1)"}));
    }

    void handsFreeShortcut() {
        keys(keyboard->sequence().flagsChanged(fn).keyDown(KeyboardInputEvent::spaceKeyCode, fn));
        keys(keyboard->sequence().keyUp(KeyboardInputEvent::spaceKeyCode, fn).flagsChanged({}));
        recorderStarted();
        QCOMPARE(takeStates(), (QStringList{".initializingForTapOrHold", ".initializingForHandsFree",
                                            ".recordingActive(handsFree)"}));
        // The shortcut again stops it; its second half finds the recording already stopping.
        keys(after(2s).flagsChanged(fn).keyDown(KeyboardInputEvent::spaceKeyCode, fn));
        keys(keyboard->sequence().keyUp(KeyboardInputEvent::spaceKeyCode, fn).flagsChanged({}));
        QCOMPARE(takeStates(), QStringList{".stopping(durationMS:2030)"});
        // The switch to hands-free while the recorder started neither restarts it nor makes a sound.
        QCOMPARE(
            machineHarness->takeCalls(),
            (QStringList{"recordingAttemptDidBegin(A1)", "showStartingOverlay", "startRecording(A1)",
                         "sound(.recordingStarted)", "showRecordingOverlay",
                         "recordingDidLeaveActiveState(1)", "sound(.handsFreeKeyDown)", "stopRecording"}));
    }

    void translationShortcut() {
        keys(keyboard->sequence().flagsChanged(fn).flagsChanged(fnShift));
        keys(keyboard->sequence().flagsChanged(fn).flagsChanged({}));
        recorderStarted();
        QCOMPARE(takeStates(), (QStringList{".initializingForTapOrHold", ".initializingForTranslation",
                                            ".recordingActive(translationModeHandsFree)"}));
        keys(after(1500ms).flagsChanged(fn));
        QCOMPARE(takeStates(), QStringList{".stopping(durationMS:1530)"});
        QCOMPARE(
            machineHarness->takeCalls(),
            (QStringList{"recordingAttemptDidBegin(A1)", "showStartingOverlay", "startRecording(A1)",
                         "sound(.recordingStarted)", "showRecordingOverlay",
                         "recordingDidLeaveActiveState(1)", "sound(.translationKeyDown)", "stopRecording"}));
    }

    void escapeCancelsARecording() {
        keys(keyboard->sequence().flagsChanged(fn));
        wait(100ms);
        recorderStarted();
        keys(after(200ms).keyDown(KeyboardInputEvent::escapeKeyCode, fn));
        keys(keyboard->sequence().keyUp(KeyboardInputEvent::escapeKeyCode, fn).flagsChanged({}));
        QCOMPARE(takeStates(), (QStringList{".initializingForTapOrHold", ".awaitingLongPressOrTap",
                                            ".resetting", ".idle"}));
        QCOMPARE(machineHarness->takeCalls(),
                 (QStringList{"recordingAttemptDidBegin(A1)", "showStartingOverlay", "startRecording(A1)",
                              "sound(.recordingStarted)", "showRecordingOverlay",
                              "recordingDidLeaveActiveState(1)", "cancelRecording(A1)", "hideOverlay",
                              "cancelRefining", "resetSession(A1)"}));
    }

    void escapeWhileTheRecorderStarts() {
        keys(keyboard->sequence().flagsChanged(fn));
        keys(after(50ms).keyDown(KeyboardInputEvent::escapeKeyCode, fn));
        keys(keyboard->sequence().keyUp(KeyboardInputEvent::escapeKeyCode, fn).flagsChanged({}));
        QCOMPARE(takeStates(), (QStringList{".initializingForTapOrHold", ".idle"}));
        // The recorder's late report finds nothing to start.
        QVERIFY(!machine().sendRecordingStarted(1));
        QCOMPARE(machineHarness->takeCalls(),
                 (QStringList{"recordingAttemptDidBegin(A1)", "showStartingOverlay", "startRecording(A1)",
                              "cancelRecording(A1)", "resetSession(A1)"}));
    }
};

ORVO_TEST_MAIN(tst_AppStateMachineKeyboardFlow)
#include "tst_AppStateMachineKeyboardFlow.moc"
