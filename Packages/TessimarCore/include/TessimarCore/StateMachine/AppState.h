#pragma once

#include <TessimarCore/StateMachine/AppFatalError.h>
#include <TessimarCore/StateMachine/Cases.h>
#include <TessimarCore/StateMachine/RecordingMode.h>
#include <TessimarCore/StateMachine/RecoverableError.h>

#include <QMetaType>
#include <QString>

#include <optional>
#include <variant>

namespace TessimarCore {

// The state of one dictation cycle. Compared by case and payload.
class AppState : public CaseAccess<AppState> {
public:
    // Audio is being recorded in `mode`.
    struct RecordingActive {
        static constexpr const char* name = "recordingActive";
        RecordingMode mode;
        bool operator==(const RecordingActive&) const = default;
    };
    // The recording is being stopped; `durationMS` is its length as the machine measured it.
    struct Stopping {
        static constexpr const char* name = "stopping";
        qint64 durationMS = 0;
        bool operator==(const Stopping&) const = default;
    };
    // A recoverable error is shown.
    struct Error {
        static constexpr const char* name = "error";
        RecoverableError kind;
        bool operator==(const Error&) const = default;
    };
    // A fatal error is shown.
    struct Failure {
        static constexpr const char* name = "failure";
        AppFatalError kind;
        bool operator==(const Failure&) const = default;
    };
    struct Idle : PlainCase<"idle"> {};
    // The primary key went down and a recording is being prepared; tap or hold is not yet known.
    struct InitializingForTapOrHold : PlainCase<"initializingForTapOrHold"> {};
    struct InitializingForHandsFree : PlainCase<"initializingForHandsFree"> {};
    struct InitializingForTranslation : PlainCase<"initializingForTranslation"> {};
    // Recording runs; held long enough the key makes it push-to-talk, released early a tap.
    struct AwaitingLongPressOrTap : PlainCase<"awaitingLongPressOrTap"> {};
    // The primary key was released early; recording runs while a second press may follow.
    struct WaitingDoubleClick : PlainCase<"waitingDoubleClick"> {};
    // The stopped recording is being transcribed and refined.
    struct Finishing : PlainCase<"finishing"> {};
    // A transcription is being retried from the kept audio.
    struct Retrying : PlainCase<"retrying"> {};
    // The attempt is being wound up: its output is delivered or dropped and the session reset.
    struct Resetting : PlainCase<"resetting"> {};

    using Value = std::variant<RecordingActive, Stopping, Error, Failure, Idle, InitializingForTapOrHold,
                               InitializingForHandsFree, InitializingForTranslation, AwaitingLongPressOrTap,
                               WaitingDoubleClick, Finishing, Retrying, Resetting>;

    AppState()
        : m_value(Idle{}) {}
    template <typename Case>
        requires CaseOf<Case, Value>
    AppState(Case value)
        : m_value(std::move(value)) {}

    const Value& value() const { return m_value; }

    // Capture runs (already while the machine tells a tap from a hold).
    bool isRecording() const { return is<RecordingActive, AwaitingLongPressOrTap, WaitingDoubleClick>(); }
    bool isActive() const { return isRecording() || isInitializing(); }
    bool isInitializing() const {
        return is<InitializingForTapOrHold, InitializingForHandsFree, InitializingForTranslation>();
    }
    bool isProcessing() const { return is<Stopping, Finishing, Retrying, Resetting>(); }
    bool allowsProcessingCancellation() const { return is<Stopping, Finishing, Retrying>(); }
    bool isError() const { return is<Error, Failure>(); }
    bool isIdle() const { return is<Idle>(); }
    bool isStopping() const { return is<Stopping>(); }
    std::optional<RecordingMode> recordingMode() const;

    // The only form in which a state reaches a log: the case and payload, never a user's text.
    QString privacySafeLogDescription() const;

    bool operator==(const AppState&) const = default;

private:
    Value m_value;
};

} // namespace TessimarCore

Q_DECLARE_METATYPE(TessimarCore::AppState)
