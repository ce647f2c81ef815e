#pragma once

#include "InertSideEffects.h"

#include <CommonKit/CancellationToken.h>
#include <CommonKit/Completion.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QDateTime>
#include <QObject>

#include <State/MenuBarAppState.h>
#include <chrono>
#include <memory>
#include <vector>

namespace OrvoKeyboard {
class LifetimeStatsStore;
class ModelContainer;
} // namespace OrvoKeyboard

namespace TessimarCore {
class AudioRecorder;
class LLMTranscriptionService;
} // namespace TessimarCore

namespace OrvoKeyboardHelper::Testing {

// Collaborators for a session under test: statistics in a suite of the test's own, no recovery delays,
// a quit hook that does nothing, no bus, the default shortcut configuration, no front application and a
// context collection that answers an empty context. Tests override what they exercise before building the
// session.
MenuBarAppState::Collaborators sessionCollaborators();

std::unique_ptr<MenuBarAppState>
makeSession(MenuBarAppState::Collaborators collaborators = sessionCollaborators());

// A real lifetime store over `container`, its totals row prepared under the lock at `lockURL`, as the
// helper keeps it once its store is ready.
std::shared_ptr<OrvoKeyboard::LifetimeStatsStore>
preparedLifetimeStore(const std::shared_ptr<OrvoKeyboard::ModelContainer>& container,
                      std::shared_ptr<CommonSettings::UserDefaults> defaults,
                      const std::optional<QString>& lockURL);

// The default shortcut configuration with voice input and voice edit on, so that a selection may become
// a voice edit.
TessimarCore::ShortcutConfiguration voiceEditingShortcuts();

// A transcription service recording through `recorder` (a real capture); no streaming client is ever asked
// for.
std::shared_ptr<TessimarCore::LLMTranscriptionService>
serviceRecordingWith(std::unique_ptr<TessimarCore::AudioRecorder> recorder);

// An Ogg recorder on the harness's PulseAudio server that captures from `sourceName`.
std::unique_ptr<TessimarCore::AudioRecorder> recorderOn(const QString& sourceName);

// A channel that owns its role's bus name, waiting up to 10 s while another test program of the run
// holds it; nothing when it stays taken.
std::unique_ptr<OrvoKeyboard::InterProcessChannel> claimChannel(OrvoKeyboard::InterProcessChannel::Role role,
                                                                const QString& connectionName);

// Lets tasks that a destroyed session cancelled run to their end, so none is left suspended when the
// program exits.
void drainEvents();

// Sleeps that end only when the test says so; each remembers its duration and token.
class ScriptedSleeps {
public:
    struct Request {
        std::chrono::milliseconds duration;
        CommonKit::CancellationToken token;
        std::shared_ptr<CommonKit::Completion<bool>> done;
    };

    MenuBarAppState::Sleep sleep();
    std::vector<Request>& requests() { return m_state->requests; }
    // Ends the sleep at `index`.
    void wake(std::size_t index);

private:
    struct State {
        std::vector<Request> requests;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// The states a test can drive a machine to.
enum class DrivenState {
    idle,
    initializingForTapOrHold,
    initializingForHandsFree,
    initializingForTranslation,
    awaitingLongPressOrTap,
    recordingHandsFree,
    recordingTranslation,
    stopping,
    finishing,
    resetting,
    processingCancelled,
    retrying,
    failure
};

// Drives `machine` (its timers never start, its clock is the driver's) from idle to `target` through
// inert side effects.
class MachineDriver {
public:
    explicit MachineDriver(TessimarCore::AppStateMachine& machine);

    void driveTo(DrivenState target);
    // Starts the pending recording.
    void confirmRecordingStarted();

private:
    TessimarCore::AppStateMachine& m_machine;
    InertSideEffects m_sideEffects;
    std::shared_ptr<QDateTime> m_now;
};

} // namespace OrvoKeyboardHelper::Testing
