#include "MenuBarAppState.h"

#include <CommonKit/AssignOnChange.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <cmath>
#include <type_traits>

namespace OrvoKeyboardHelper {

namespace {

using CommonKit::assignOnChange;

// For values without an equality: every write notifies.
template <typename T>
bool assignAlways(MenuBarAppState* session, T& stored, T value, void (MenuBarAppState::*changed)()) {
    stored = std::move(value);
    (session->*changed)();
    return true;
}

} // namespace

void MenuBarAppState::updateProcessingAttemptTracker(
    const std::function<void(TessimarCore::ProcessingAttemptTracker&)>& update) {
    update(m_processingAttemptTracker);
    Q_EMIT processingAttemptTrackerChanged();
}

void MenuBarAppState::updateRecordingAudioOperation(
    const std::function<void(RecordingAudioOperation&)>& update) {
    if (!m_recordingAudioOperation)
        return;
    update(*m_recordingAudioOperation);
    Q_EMIT recordingAudioOperationChanged();
}

void MenuBarAppState::updateRecordingOutputFinishHandles(
    const std::function<void(QHash<QUuid, RecordingOutputFinishHandle>&)>& update) {
    update(m_recordingOutputFinishHandles);
    Q_EMIT recordingOutputFinishHandlesChanged();
}

void MenuBarAppState::setModelContext(std::shared_ptr<OrvoKeyboard::ModelContext> value) {
    assignOnChange(this, m_modelContext, std::move(value), &MenuBarAppState::modelContextChanged);
}

void MenuBarAppState::setAllowsImplicitSelectionEdit(bool value) {
    assignOnChange(this, m_allowsImplicitSelectionEdit, std::move(value),
                   &MenuBarAppState::allowsImplicitSelectionEditChanged);
}

void MenuBarAppState::setDictionaryTermsCache(std::shared_ptr<OrvoKeyboard::DictionaryTermsCache> value) {
    assignOnChange(this, m_dictionaryTermsCache, std::move(value),
                   &MenuBarAppState::dictionaryTermsCacheChanged);
}

void MenuBarAppState::setAutoDictionarySubmitter(std::shared_ptr<CorrectionBatchSubmitter> value) {
    assignOnChange(this, m_autoDictionarySubmitter, std::move(value),
                   &MenuBarAppState::autoDictionarySubmitterChanged);
}

void MenuBarAppState::setAutoDictionaryTimerTask(std::optional<CommonKit::TaskHandle> value) {
    assignOnChange(this, m_autoDictionaryTimerTask, std::move(value),
                   &MenuBarAppState::autoDictionaryTimerTaskChanged);
}

void MenuBarAppState::setAutoDictionaryLastTriggeredAt(std::optional<QDateTime> value) {
    assignOnChange(this, m_autoDictionaryLastTriggeredAt, std::move(value),
                   &MenuBarAppState::autoDictionaryLastTriggeredAtChanged);
}

void MenuBarAppState::setIsRecording(bool value) {
    assignOnChange(this, m_isRecording, std::move(value), &MenuBarAppState::isRecordingChanged);
}

void MenuBarAppState::setIsProcessing(bool value) {
    assignOnChange(this, m_isProcessing, std::move(value), &MenuBarAppState::isProcessingChanged);
}

void MenuBarAppState::setShowsMainAppInDock(bool value) {
    assignOnChange(this, m_showsMainAppInDock, std::move(value), &MenuBarAppState::showsMainAppInDockChanged);
}

void MenuBarAppState::setLastSuccessfulTranscription(std::optional<LastSuccessfulTranscription> value) {
    assignOnChange(this, m_lastSuccessfulTranscription, std::move(value),
                   &MenuBarAppState::lastSuccessfulTranscriptionChanged);
}

void MenuBarAppState::setTranscribedText(QString value) {
    assignOnChange(this, m_transcribedText, std::move(value), &MenuBarAppState::transcribedTextChanged);
}

void MenuBarAppState::setErrorMessage(std::optional<QString> value) {
    if (assignOnChange(this, m_errorMessage, std::move(value), &MenuBarAppState::errorMessageChanged))
        m_overlayPresenter->invalidateVisibleErrorPromptLayout();
}

void MenuBarAppState::setTotalRecordingMinutes(qint64 value) {
    assignOnChange(this, m_totalRecordingMinutes, std::move(value),
                   &MenuBarAppState::totalRecordingMinutesChanged);
}

void MenuBarAppState::setTotalWordCount(qint64 value) {
    assignOnChange(this, m_totalWordCount, std::move(value), &MenuBarAppState::totalWordCountChanged);
}

void MenuBarAppState::setTimeSavedMinutes(qint64 value) {
    assignOnChange(this, m_timeSavedMinutes, std::move(value), &MenuBarAppState::timeSavedMinutesChanged);
}

void MenuBarAppState::setCurrentMode(TessimarCore::OutputMode value) {
    assignOnChange(this, m_currentMode, std::move(value), &MenuBarAppState::currentModeChanged);
}

void MenuBarAppState::setCurrentContext(std::optional<OrvoKeyboard::DictationContext> value) {
    assignAlways(this, m_currentContext, std::move(value), &MenuBarAppState::currentContextChanged);
    updateFieldCapabilityPrediction();
}

void MenuBarAppState::setPrefetchedContext(std::optional<OrvoKeyboard::DictationContext> value) {
    assignAlways(this, m_prefetchedContext, std::move(value), &MenuBarAppState::prefetchedContextChanged);
}

void MenuBarAppState::setPrefetchedContextLevel(std::optional<OrvoKeyboard::AppConfig::ContextLevel> value) {
    assignOnChange(this, m_prefetchedContextLevel, std::move(value),
                   &MenuBarAppState::prefetchedContextLevelChanged);
}

void MenuBarAppState::setPrefetchedContextAttemptID(std::optional<TessimarCore::RecordingAttemptID> value) {
    assignOnChange(this, m_prefetchedContextAttemptID, std::move(value),
                   &MenuBarAppState::prefetchedContextAttemptIDChanged);
}

void MenuBarAppState::setAcceptsPrefetchedContext(bool value) {
    assignOnChange(this, m_acceptsPrefetchedContext, std::move(value),
                   &MenuBarAppState::acceptsPrefetchedContextChanged);
}

void MenuBarAppState::setTranslationLanguage(TessimarCore::TranslationLanguage value) {
    assignOnChange(this, m_translationLanguage, std::move(value),
                   &MenuBarAppState::translationLanguageChanged);
}

void MenuBarAppState::setInputMethodEmulationEnabled(bool value) {
    assignOnChange(this, m_inputMethodEmulationEnabled, std::move(value),
                   &MenuBarAppState::inputMethodEmulationEnabledChanged);
}

void MenuBarAppState::setDictionaryTerms(QStringList value) {
    assignOnChange(this, m_dictionaryTerms, std::move(value), &MenuBarAppState::dictionaryTermsChanged);
}

void MenuBarAppState::setReferenceTexts(QMap<QString, QString> value) {
    assignOnChange(this, m_referenceTexts, std::move(value), &MenuBarAppState::referenceTextsChanged);
}

void MenuBarAppState::setRecordingAudioOperation(std::optional<RecordingAudioOperation> value) {
    assignOnChange(this, m_recordingAudioOperation, std::move(value),
                   &MenuBarAppState::recordingAudioOperationChanged);
}

void MenuBarAppState::setRecordingOutputFinishHandles(QHash<QUuid, RecordingOutputFinishHandle> value) {
    assignOnChange(this, m_recordingOutputFinishHandles, std::move(value),
                   &MenuBarAppState::recordingOutputFinishHandlesChanged);
}

void MenuBarAppState::setRecordingAudioRecoveryAction(std::optional<RecordingAudioRecoveryAction> value) {
    assignOnChange(this, m_recordingAudioRecoveryAction, std::move(value),
                   &MenuBarAppState::recordingAudioRecoveryActionChanged);
}

void MenuBarAppState::setRecordingAudioHelperRestartRequested(bool value) {
    assignOnChange(this, m_recordingAudioHelperRestartRequested, std::move(value),
                   &MenuBarAppState::recordingAudioHelperRestartRequestedChanged);
}

void MenuBarAppState::setCaptureUsageContext(std::optional<CaptureUsageAttempt> value) {
    assignAlways(this, m_captureUsageContext, std::move(value), &MenuBarAppState::captureUsageContextChanged);
}

void MenuBarAppState::setLastStableRecordingMode(std::optional<TessimarCore::RecordingMode> value) {
    assignOnChange(this, m_lastStableRecordingMode, std::move(value),
                   &MenuBarAppState::lastStableRecordingModeChanged);
}

void MenuBarAppState::setShouldShowProcessingCancelButton(bool value) {
    if (assignOnChange(this, m_shouldShowProcessingCancelButton, std::move(value),
                       &MenuBarAppState::shouldShowProcessingCancelButtonChanged))
        m_overlayPresenter->invalidateLayout();
}

void MenuBarAppState::setProcessingAttemptTracker(TessimarCore::ProcessingAttemptTracker value) {
    assignAlways(this, m_processingAttemptTracker, std::move(value),
                 &MenuBarAppState::processingAttemptTrackerChanged);
}

void MenuBarAppState::setProcessingCancelTask(std::optional<CommonKit::TaskHandle> value) {
    assignOnChange(this, m_processingCancelTask, std::move(value),
                   &MenuBarAppState::processingCancelTaskChanged);
}

void MenuBarAppState::setProcessingStartTime(std::optional<QDateTime> value) {
    assignOnChange(this, m_processingStartTime, std::move(value),
                   &MenuBarAppState::processingStartTimeChanged);
}

void MenuBarAppState::setLastAsrDuration(double value) {
    assignOnChange(this, m_lastAsrDuration, std::move(value), &MenuBarAppState::lastAsrDurationChanged);
}

void MenuBarAppState::setLastRefineDuration(double value) {
    assignOnChange(this, m_lastRefineDuration, std::move(value), &MenuBarAppState::lastRefineDurationChanged);
}

void MenuBarAppState::setLastRefineModel(std::optional<QString> value) {
    assignOnChange(this, m_lastRefineModel, std::move(value), &MenuBarAppState::lastRefineModelChanged);
}

void MenuBarAppState::setLastObservedState(TessimarCore::AppState value) {
    assignOnChange(this, m_lastObservedState, std::move(value), &MenuBarAppState::lastObservedStateChanged);
}

void MenuBarAppState::setCancelledRecordingRetryPending(bool value) {
    assignOnChange(this, m_cancelledRecordingRetryPending, std::move(value),
                   &MenuBarAppState::cancelledRecordingRetryPendingChanged);
}

void MenuBarAppState::setCancelledRecordingRetryRequested(bool value) {
    assignOnChange(this, m_cancelledRecordingRetryRequested, std::move(value),
                   &MenuBarAppState::cancelledRecordingRetryRequestedChanged);
}

void MenuBarAppState::setCancelledRecordingRetryID(std::optional<QUuid> value) {
    assignOnChange(this, m_cancelledRecordingRetryID, std::move(value),
                   &MenuBarAppState::cancelledRecordingRetryIDChanged);
}

void MenuBarAppState::setPreserveCancelledRecordingRetryAcrossNextReset(bool value) {
    assignOnChange(this, m_preserveCancelledRecordingRetryAcrossNextReset, std::move(value),
                   &MenuBarAppState::preserveCancelledRecordingRetryAcrossNextResetChanged);
}

void MenuBarAppState::setLastRefineErrorReasonKey(std::optional<QString> value) {
    assignOnChange(this, m_lastRefineErrorReasonKey, std::move(value),
                   &MenuBarAppState::lastRefineErrorReasonKeyChanged);
}

} // namespace OrvoKeyboardHelper
