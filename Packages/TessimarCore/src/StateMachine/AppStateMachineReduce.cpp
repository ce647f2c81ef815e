#include "StateMachineTiming.h"

#include <TessimarCore/StateMachine/AppStateMachine.h>

namespace TessimarCore {

namespace {

using S = AppState;
using E = AppEvent;
using Mode = RecordingMode;

// One overload per row of the transition table; every pair without one keeps its state.
struct Transitions {
    template <typename State, typename Event>
    AppState operator()(const State& state, const Event&) const {
        return state;
    }

    // Idle.
    AppState operator()(const S::Idle&, const E::PrimaryKeyDown&) const {
        return S::InitializingForTapOrHold{};
    }
    AppState operator()(const S::Idle&, const E::HandsFreeKeyDown&) const {
        return S::InitializingForHandsFree{};
    }
    AppState operator()(const S::Idle&, const E::TranslationKeyDown&) const {
        return S::InitializingForTranslation{};
    }
    AppState operator()(const S::Idle&, const E::CaptureStarted&) const {
        return S::RecordingActive{Mode::handsFree};
    }
    AppState operator()(const S::Idle&, const E::RecordingCancelledRetryReady&) const {
        return S::Error{RecoverableError::recordingCancelled};
    }

    // Preparing a tap or a hold.
    AppState operator()(const S::InitializingForTapOrHold&, const E::RecordingStarted&) const {
        return S::AwaitingLongPressOrTap{};
    }
    AppState operator()(const S::InitializingForTapOrHold&, const E::HandsFreeKeyDown&) const {
        return S::InitializingForHandsFree{};
    }
    AppState operator()(const S::InitializingForTapOrHold&, const E::TranslationKeyDown&) const {
        return S::InitializingForTranslation{};
    }
    AppState operator()(const S::InitializingForTapOrHold&, const E::EscapeKeyDown&) const {
        return S::Idle{};
    }
    AppState operator()(const S::InitializingForTapOrHold&, const E::InitializationTimeout&) const {
        return S::Idle{};
    }
    AppState operator()(const S::InitializingForTapOrHold&, const E::RecordingFailed& failed) const {
        return S::Failure{failed.error};
    }

    // Preparing hands-free.
    AppState operator()(const S::InitializingForHandsFree&, const E::RecordingStarted&) const {
        return S::RecordingActive{Mode::handsFree};
    }
    AppState operator()(const S::InitializingForHandsFree&, const E::HandsFreeKeyDown&) const {
        return S::Idle{};
    }
    AppState operator()(const S::InitializingForHandsFree&, const E::EscapeKeyDown&) const {
        return S::Idle{};
    }
    AppState operator()(const S::InitializingForHandsFree&, const E::InitializationTimeout&) const {
        return S::Idle{};
    }
    AppState operator()(const S::InitializingForHandsFree&, const E::RecordingFailed& failed) const {
        return S::Failure{failed.error};
    }

    // Preparing a translation.
    AppState operator()(const S::InitializingForTranslation&, const E::RecordingStarted&) const {
        return S::RecordingActive{Mode::translationModeHandsFree};
    }
    AppState operator()(const S::InitializingForTranslation&, const E::TranslationKeyDown&) const {
        return S::Idle{};
    }
    AppState operator()(const S::InitializingForTranslation&, const E::EscapeKeyDown&) const {
        return S::Idle{};
    }
    AppState operator()(const S::InitializingForTranslation&, const E::InitializationTimeout&) const {
        return S::Idle{};
    }
    AppState operator()(const S::InitializingForTranslation&, const E::RecordingFailed& failed) const {
        return S::Failure{failed.error};
    }

    // Recording while a hold is told from a tap.
    AppState operator()(const S::AwaitingLongPressOrTap&, const E::LongPressTimerFired&) const {
        return S::RecordingActive{Mode::pushToTalk};
    }
    AppState operator()(const S::AwaitingLongPressOrTap&, const E::PrimaryKeyUp&) const {
        return S::WaitingDoubleClick{};
    }
    AppState operator()(const S::AwaitingLongPressOrTap&, const E::HandsFreeKeyDown&) const {
        return S::RecordingActive{Mode::handsFree};
    }
    AppState operator()(const S::AwaitingLongPressOrTap&, const E::TranslationKeyDown&) const {
        return S::RecordingActive{Mode::translationModeHandsFree};
    }
    AppState operator()(const S::AwaitingLongPressOrTap&, const E::EscapeKeyDown&) const {
        return S::Resetting{};
    }
    AppState operator()(const S::AwaitingLongPressOrTap&, const E::RecordingFailed& failed) const {
        return S::Failure{failed.error};
    }

    // Recording after a tap, while a second press may follow.
    AppState operator()(const S::WaitingDoubleClick&, const E::PrimaryKeyDown&) const {
        return S::RecordingActive{Mode::handsFree};
    }
    AppState operator()(const S::WaitingDoubleClick&, const E::HandsFreeKeyDown&) const {
        return S::RecordingActive{Mode::handsFree};
    }
    AppState operator()(const S::WaitingDoubleClick&, const E::TranslationKeyDown&) const {
        return S::RecordingActive{Mode::translationModeHandsFree};
    }
    AppState operator()(const S::WaitingDoubleClick&, const E::DoubleClickTimerFired&) const {
        return S::Stopping{};
    }
    AppState operator()(const S::WaitingDoubleClick&, const E::EscapeKeyDown&) const {
        return S::Resetting{};
    }
    AppState operator()(const S::WaitingDoubleClick&, const E::RecordingFailed& failed) const {
        return S::Failure{failed.error};
    }

    // Recording, in any mode.
    AppState operator()(const S::RecordingActive&, const E::RecordingTimeout&) const { return S::Stopping{}; }
    AppState operator()(const S::RecordingActive&, const E::SilenceDetected&) const {
        return S::Error{RecoverableError::noSpeechDetected};
    }
    AppState operator()(const S::RecordingActive&, const E::EscapeKeyDown&) const { return S::Resetting{}; }
    AppState operator()(const S::RecordingActive&, const E::RecordingFailed& failed) const {
        return S::Failure{failed.error};
    }
    // Recording, by mode: push-to-talk ends on the release; a hands-free mode on its own key or the primary.
    AppState operator()(const S::RecordingActive& active, const E::PrimaryKeyUp&) const {
        return active.mode == Mode::pushToTalk ? AppState(S::Stopping{}) : active;
    }
    AppState operator()(const S::RecordingActive& active, const E::PrimaryKeyDown&) const {
        return active.mode == Mode::pushToTalk ? active : AppState(S::Stopping{});
    }
    AppState operator()(const S::RecordingActive& active, const E::FinishButtonClicked&) const {
        return active.mode == Mode::pushToTalk ? active : AppState(S::Stopping{});
    }
    AppState operator()(const S::RecordingActive& active, const E::CancelButtonClicked&) const {
        return active.mode == Mode::pushToTalk ? active : AppState(S::Idle{});
    }
    AppState operator()(const S::RecordingActive& active, const E::HandsFreeKeyDown&) const {
        switch (active.mode) {
        case Mode::pushToTalk:
            return S::RecordingActive{Mode::handsFree};
        case Mode::handsFree:
            return S::Stopping{};
        case Mode::translationModeHandsFree:
            return active;
        }
        Q_UNREACHABLE();
        return active;
    }
    AppState operator()(const S::RecordingActive& active, const E::TranslationKeyDown&) const {
        switch (active.mode) {
        case Mode::pushToTalk:
            return S::RecordingActive{Mode::translationModeHandsFree};
        case Mode::handsFree:
            return active;
        case Mode::translationModeHandsFree:
            return S::Stopping{};
        }
        Q_UNREACHABLE();
        return active;
    }
    AppState operator()(const S::RecordingActive& active, const E::CaptureStopped&) const {
        return active.mode == Mode::handsFree ? AppState(S::Stopping{}) : active;
    }

    // Stopping. A signed comparison: a negative duration is too brief as well.
    AppState operator()(const S::Stopping& stopping, const E::RecordingStopComplete& complete) const {
        if (stopping.durationMS < tooBriefForTranscriptionMS)
            return S::Idle{};
        return complete.hasAudio ? AppState(S::Finishing{}) : AppState(S::Resetting{});
    }
    AppState operator()(const S::Stopping&, const E::RecordingCancelled&) const { return S::Idle{}; }
    AppState operator()(const S::Stopping&, const E::EscapeKeyDown&) const {
        return S::Error{RecoverableError::processingCancelled};
    }
    AppState operator()(const S::Stopping&, const E::CancelButtonClicked&) const {
        return S::Error{RecoverableError::processingCancelled};
    }
    AppState operator()(const S::Stopping&, const E::RecordingFailed& failed) const {
        return S::Failure{failed.error};
    }
    AppState operator()(const S::Stopping&, const E::TranscriptionFailed& failed) const {
        return S::Failure{AppFatalError::TranscriptionFailed{failed.message}};
    }

    // Finishing.
    AppState operator()(const S::Finishing&, const E::RefineCompleted&) const { return S::Resetting{}; }
    AppState operator()(const S::Finishing&, const E::RefineTimeout&) const {
        return S::Error{RecoverableError::refineTimeout};
    }
    AppState operator()(const S::Finishing&, const E::EscapeKeyDown&) const {
        return S::Error{RecoverableError::processingCancelled};
    }
    AppState operator()(const S::Finishing&, const E::CancelButtonClicked&) const {
        return S::Error{RecoverableError::processingCancelled};
    }
    AppState operator()(const S::Finishing&, const E::TranscriptionFailed& failed) const {
        return S::Failure{AppFatalError::TranscriptionFailed{failed.message}};
    }

    // Retrying: a cancel winds the attempt up instead of showing an error.
    AppState operator()(const S::Retrying&, const E::RefineCompleted&) const { return S::Resetting{}; }
    AppState operator()(const S::Retrying&, const E::RefineTimeout&) const {
        return S::Error{RecoverableError::refineTimeout};
    }
    AppState operator()(const S::Retrying&, const E::EscapeKeyDown&) const { return S::Resetting{}; }
    AppState operator()(const S::Retrying&, const E::CancelButtonClicked&) const { return S::Resetting{}; }
    AppState operator()(const S::Retrying&, const E::TranscriptionFailed& failed) const {
        return S::Failure{AppFatalError::TranscriptionFailed{failed.message}};
    }

    // Resetting.
    AppState operator()(const S::Resetting&, const E::ResetComplete&) const { return S::Idle{}; }
    AppState operator()(const S::Resetting&, const E::RecordingCancelledRetryReady&) const {
        return S::Error{RecoverableError::recordingCancelled};
    }

    // A recoverable error, any kind: a new dictation starts at once. Only a cancelled processing still
    // turns into a failure when its late failure arrives.
    AppState operator()(const S::Error&, const E::PrimaryKeyDown&) const {
        return S::InitializingForTapOrHold{};
    }
    AppState operator()(const S::Error&, const E::HandsFreeKeyDown&) const {
        return S::InitializingForHandsFree{};
    }
    AppState operator()(const S::Error&, const E::TranslationKeyDown&) const {
        return S::InitializingForTranslation{};
    }
    AppState operator()(const S::Error&, const E::RetryButtonClicked&) const { return S::Retrying{}; }
    AppState operator()(const S::Error&, const E::EscapeKeyDown&) const { return S::Idle{}; }
    AppState operator()(const S::Error& error, const E::RecordingFailed& failed) const {
        return error.kind == RecoverableError::processingCancelled ? AppState(S::Failure{failed.error})
                                                                   : error;
    }
    AppState operator()(const S::Error& error, const E::TranscriptionFailed& failed) const {
        if (error.kind != RecoverableError::processingCancelled)
            return error;
        return S::Failure{AppFatalError::TranscriptionFailed{failed.message}};
    }

    // A fatal error, any kind.
    AppState operator()(const S::Failure&, const E::PrimaryKeyDown&) const {
        return S::InitializingForTapOrHold{};
    }
    AppState operator()(const S::Failure&, const E::HandsFreeKeyDown&) const {
        return S::InitializingForHandsFree{};
    }
    AppState operator()(const S::Failure&, const E::TranslationKeyDown&) const {
        return S::InitializingForTranslation{};
    }
    AppState operator()(const S::Failure&, const E::RetryButtonClicked&) const { return S::Retrying{}; }
    AppState operator()(const S::Failure&, const E::EscapeKeyDown&) const { return S::Idle{}; }
};

} // namespace

AppState AppStateMachine::reduce(const AppState& state, const AppEvent& event) {
    return std::visit(Transitions{}, state.value(), event.value());
}

} // namespace TessimarCore
