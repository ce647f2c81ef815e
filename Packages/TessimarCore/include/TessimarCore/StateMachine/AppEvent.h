#pragma once

#include <TessimarCore/StateMachine/AppFatalError.h>
#include <TessimarCore/StateMachine/Cases.h>

#include <QString>

#include <variant>

namespace TessimarCore {

// An input of the dictation state machine: key intents, overlay buttons, outcomes of recording and
// transcription, and the machine's own timers. Compared by case and payload.
class AppEvent : public CaseAccess<AppEvent> {
public:
    // The recorder has stopped; `hasAudio` tells whether usable audio was captured.
    struct RecordingStopComplete {
        static constexpr const char* name = "recordingStopComplete";
        bool hasAudio = false;
        qint64 durationMS = 0;
        bool operator==(const RecordingStopComplete&) const = default;
    };
    // Refinement produced the final text, which may be empty.
    struct RefineCompleted {
        static constexpr const char* name = "refineCompleted";
        QString text;
        bool operator==(const RefineCompleted&) const = default;
    };
    // A recording failed to start or broke off.
    struct RecordingFailed {
        static constexpr const char* name = "recordingFailed";
        AppFatalError error;
        bool operator==(const RecordingFailed&) const = default;
    };
    // Transcription or refinement failed with `message`.
    struct TranscriptionFailed {
        static constexpr const char* name = "transcriptionFailed";
        QString message;
        bool operator==(const TranscriptionFailed&) const = default;
    };
    struct PrimaryKeyDown : PlainCase<"primaryKeyDown"> {};
    struct PrimaryKeyUp : PlainCase<"primaryKeyUp"> {};
    struct HandsFreeKeyDown : PlainCase<"handsFreeKeyDown"> {};
    struct TranslationKeyDown : PlainCase<"translationKeyDown"> {};
    // The cancel key was pressed, or the overlay was dismissed.
    struct EscapeKeyDown : PlainCase<"escapeKeyDown"> {};
    struct FinishButtonClicked : PlainCase<"finishButtonClicked"> {};
    struct CancelButtonClicked : PlainCase<"cancelButtonClicked"> {};
    struct RetryButtonClicked : PlainCase<"retryButtonClicked"> {};
    struct CopyButtonClicked : PlainCase<"copyButtonClicked"> {};
    struct DismissButtonClicked : PlainCase<"dismissButtonClicked"> {};
    // The recording the machine asked for has started (only through the generation guard).
    struct RecordingStarted : PlainCase<"recordingStarted"> {};
    // Capture was started by another component, not by a key press.
    struct CaptureStarted : PlainCase<"captureStarted"> {};
    // Capture stopped on its own.
    struct CaptureStopped : PlainCase<"captureStopped"> {};
    struct RecordingCancelled : PlainCase<"recordingCancelled"> {};
    // A cancelled recording's audio was kept and can be retried.
    struct RecordingCancelledRetryReady : PlainCase<"recordingCancelledRetryReady"> {};
    struct RefineTimeout : PlainCase<"refineTimeout"> {};
    // The recording reached its maximum length.
    struct RecordingTimeout : PlainCase<"recordingTimeout"> {};
    // The recording holds no speech.
    struct SilenceDetected : PlainCase<"silenceDetected"> {};
    struct LongPressTimerFired : PlainCase<"longPressTimerFired"> {};
    struct DoubleClickTimerFired : PlainCase<"doubleClickTimerFired"> {};
    // Recording preparation took too long.
    struct InitializationTimeout : PlainCase<"initializationTimeout"> {};
    // The machine finished winding up an attempt.
    struct ResetComplete : PlainCase<"resetComplete"> {};

    using Value = std::variant<RecordingStopComplete, RefineCompleted, RecordingFailed, TranscriptionFailed,
                               PrimaryKeyDown, PrimaryKeyUp, HandsFreeKeyDown, TranslationKeyDown,
                               EscapeKeyDown, FinishButtonClicked, CancelButtonClicked, RetryButtonClicked,
                               CopyButtonClicked, DismissButtonClicked, RecordingStarted, CaptureStarted,
                               CaptureStopped, RecordingCancelled, RecordingCancelledRetryReady,
                               RefineTimeout, RecordingTimeout, SilenceDetected, LongPressTimerFired,
                               DoubleClickTimerFired, InitializationTimeout, ResetComplete>;

    template <typename Case>
        requires CaseOf<Case, Value>
    AppEvent(Case value)
        : m_value(std::move(value)) {}

    const Value& value() const { return m_value; }

    // The cancel key is deliberately in no key class.
    bool isKeyDown() const { return is<PrimaryKeyDown, HandsFreeKeyDown, TranslationKeyDown>(); }
    bool isKeyUp() const { return is<PrimaryKeyUp>(); }
    bool isButtonClick() const {
        return is<FinishButtonClicked, CancelButtonClicked, RetryButtonClicked, CopyButtonClicked,
                  DismissButtonClicked>();
    }
    // Capture started or stopped by another component are not system events.
    bool isSystemEvent() const {
        return is<RecordingStopComplete, RefineCompleted, RecordingFailed, TranscriptionFailed,
                  RecordingStarted, RecordingCancelled, RecordingCancelledRetryReady, RefineTimeout,
                  RecordingTimeout, SilenceDetected, ResetComplete>();
    }
    bool isTimerEvent() const {
        return is<LongPressTimerFired, DoubleClickTimerFired, InitializationTimeout>();
    }

    // The only form in which an event reaches a log: texts are replaced by their length in characters.
    QString privacySafeLogDescription() const;

    bool operator==(const AppEvent&) const = default;

private:
    Value m_value;
};

} // namespace TessimarCore
