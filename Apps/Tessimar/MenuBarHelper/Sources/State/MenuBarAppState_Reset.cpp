#include "MenuBarAppState.h"

#include <CommonKit/LogKit.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <Platform/X11/PasteboardSnapshotReader.h>
#include <Services/KeyboardInputCoordinator.h>

namespace OrvoKeyboardHelper {

using TessimarCore::AppState;
using TessimarCore::RecordingAttemptID;

namespace {

const CommonKit::LogCategory category{QStringLiteral("MenuBarState")};

} // namespace

void MenuBarAppState::resetSession() {
    resetSessionState(std::nullopt);
}

// Only the recorded, valid attempt is reset, and then finalized: a second reset for it, or one after its
// cancel, is late.
void MenuBarAppState::resetSession(const RecordingAttemptID& attemptID) {
    if (!m_recordingStartAttemptController->isCurrentAttempt(attemptID)) {
        logIgnoredRecordingStartCallback(attemptID, QStringLiteral("reset_session"));
        return;
    }
    resetSessionState(attemptID);
    m_recordingStartAttemptController->markFinalized(attemptID);
}

void MenuBarAppState::resetSessionState(const std::optional<RecordingAttemptID>& endingAttemptID) {
    const std::optional<RecordingAttemptID> currentAttemptID = m_stateMachine->currentRecordingAttemptID();
    const bool endingIsCurrent = !endingAttemptID || !currentAttemptID || endingAttemptID == currentAttemptID;

    // What the ending dictation learnt goes with it: an empty one stands in until the next recording.
    replaceDictation(std::make_unique<Dictation>());
    m_stateMachine->setEditingSelection(false);
    if (endingIsCurrent) {
        setCaptureUsageContext(std::nullopt);
        insertionParts().snapshotReader->discardPending();
        KeyboardInputCoordinator::shared().resetProcessingState();
    }
    endProcessingAttempt();
    if (endingIsCurrent || m_prefetchedContextAttemptID != currentAttemptID) {
        setPrefetchedContext(std::nullopt);
        setPrefetchedContextLevel(std::nullopt);
        setPrefetchedContextAttemptID(std::nullopt);
        setAcceptsPrefetchedContext(false);
    }

    if (!std::holds_alternative<AppState::Failure>(m_stateMachine->state().value())) {
        m_overlayPresenter->setErrorPopupAction(ErrorPopupActionKind::dismiss);
        m_overlayPresenter->setIsNonRetryableError(false);
    }
    setTranslationLanguage(TessimarCore::TranslationLanguage::automatic());

    // A cancelled recording's retry offer survives the one reset that follows the cancel.
    bool keepCancelledRecordingRetry = false;
    if (m_preserveCancelledRecordingRetryAcrossNextReset) {
        setPreserveCancelledRecordingRetryAcrossNextReset(false);
        keepCancelledRecordingRetry = m_cancelledRecordingRetryID.has_value();
    }
    if (!keepCancelledRecordingRetry) {
        setCancelledRecordingRetryPending(false);
        setCancelledRecordingRetryRequested(false);
        setCancelledRecordingRetryID(std::nullopt);
    }
    m_transcriptionService->clearSessionAudioState();
    m_transcriptionService->setPreparedInput(std::nullopt);
    m_overlayPresenter->handsFreeHint().forgetQueued();
    m_transcriptionService->clearSessionRefineState();
    m_overlayPresenter->handsFreeHint().dismiss();
    CommonKit::logDebug(QStringLiteral("Session state reset"), category);
}

Dictation& MenuBarAppState::beginDictation() {
    replaceDictation(std::make_unique<Dictation>());
    return *m_dictation;
}

void MenuBarAppState::replaceDictation(std::unique_ptr<Dictation> next) {

    connect(next.get(), &Dictation::retryMaterialChanged, this, &MenuBarAppState::retryMaterialChanged);
    m_dictation = std::move(next);
    Q_EMIT retryMaterialChanged();
}

} // namespace OrvoKeyboardHelper
