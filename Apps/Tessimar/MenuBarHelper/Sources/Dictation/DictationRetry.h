#pragma once

#include <QCoroTask>

#include <Dictation/DictationStep.h>
#include <exception>

namespace TessimarCore {
class AppFatalError;
class AppState;
enum class RecoverableError;
} // namespace TessimarCore

namespace OrvoKeyboardHelper {

// What an error leaves a dictation: the popup with its retry offer, the record of a processing the user
// cancelled with the material to retry it, the retry button, and the retry itself from the cheapest material
// kept (a cached refinement, the transcript, the stored recording). A retry goes on in the dictation it
// retries; one whose dictation went meanwhile changes nothing. Main thread.
class DictationRetry final : public DictationStep {
public:
    explicit DictationRetry(DictationSession& session);

    // The state machine entered error(`error`) from `previousState`: ends the live displays and the
    // transcription, and shows the error popup with its retry offer.
    void handleRecoverableError(const TessimarCore::RecoverableError& error,
                                const TessimarCore::AppState& previousState);
    // The state machine failed: shows the failure's message with dismissal only.
    void handleFatalError(const TessimarCore::AppFatalError& error);
    // The machine's cancel of the refinement: its late answers find their dictation handed on.
    void cancelRefining();

    // Saves the cancelled processing's record and shows its popup, running a retry that was pressed while
    // the material was still arriving. Whether a record exists.
    bool refreshProcessingCancelledPopup(bool scheduleDismiss, bool allowWaitingForRetryMaterial);
    void clearProcessingCancelRetryState(bool abandon);
    // One record per dictation: whether it exists now.
    bool saveProcessingCancelledRecordIfPossible(bool markAsDirectRetryTarget);
    // The error popup's retry button.
    void handleRetryButtonPressed();
    // The current error's retry material is still being written.
    bool isWaitingForInputRetryMaterial() const;
    // Text or audio of the current dictation allows a retry.
    bool hasCurrentInputRetryMaterial() const;

    QCoro::Task<> retryFromCachedAudio();

private:
    void handleProcessingCancelledError(const TessimarCore::AppState& previousState);
    // The failure of a retry from cached audio, unless its dictation is no longer the current one.
    void failRetryFromCachedAudio(const std::exception_ptr& error, const QPointer<Dictation>& dictation);
};

} // namespace OrvoKeyboardHelper
