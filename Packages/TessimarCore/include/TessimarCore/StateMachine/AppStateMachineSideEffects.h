#pragma once

#include <TessimarCore/StateMachine/AppEvent.h>

#include <QCoroTask>
#include <QString>

namespace TessimarCore {

// Every effect of a dictation transition, implemented by the helper's session object. The implementer is
// a QObject that also derives from this interface; the machine holds it weakly and skips every call once
// it is gone. All calls arrive on the main thread; the machine awaits the asynchronous ones and never
// looks at a result: outcomes come back as events. No operation throws; failures are reported as events.
class AppStateMachineSideEffects {
public:
    virtual ~AppStateMachineSideEffects() = default;

    // Starts capture for the preparation `preparationGeneration`; the outcome is reported with
    // AppStateMachine::sendRecordingStarted or sendRecordingFailed and the same generation.
    virtual QCoro::Task<> startRecording(quint64 preparationGeneration) = 0;
    // Stops capture; the outcome is reported as recordingStopComplete, recordingCancelled or a failure.
    virtual QCoro::Task<> stopRecording() = 0;
    // Cancels the current attempt's capture and transcription.
    virtual void cancelRecording() = 0;
    // No transition calls it.
    virtual QCoro::Task<> startRefining(QString text) = 0;
    // A refinement in progress is abandoned.
    virtual void cancelRefining() = 0;
    // Inserts `text` into the focused application; returns when done with it, whatever the outcome.
    virtual QCoro::Task<> insertText(QString text) = 0;
    // Called before the output of an attempt is delivered: `willInsertOutput` is false for empty text.
    virtual void processingDidComplete(bool willInsertOutput) { Q_UNUSED(willInsertOutput); }
    // Capture stopped being the current state's concern; `preparationGeneration` is the latest one handed
    // out.
    virtual void recordingDidLeaveActiveState(quint64 preparationGeneration) {
        Q_UNUSED(preparationGeneration);
    }
    virtual void copyToClipboard(const QString& text) = 0;
    // The sound, if any, is chosen from the event that caused the transition.
    virtual void playSoundFeedback(const AppEvent& event) = 0;
    virtual void showAlert(const QString& message) = 0;
    virtual void showStartingOverlay() = 0;
    virtual void showRecordingOverlay() = 0;
    // Shown when a stop was too brief to transcribe.
    virtual void showInfoOverlay() = 0;
    virtual void hideOverlay() = 0;
    // A start key was pressed while the last dictation is still being finished.
    virtual void showFinishingHint() = 0;
    // Transcribes and refines the last attempt's kept audio; reports refineCompleted or transcriptionFailed.
    virtual QCoro::Task<> retryFromCachedAudio() = 0;
    // Releases all per-attempt session state.
    virtual void resetSession() = 0;
};

} // namespace TessimarCore
