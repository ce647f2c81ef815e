#include "DictationStart.h"

#include <CommonKit/LogKit.h>
#include <Shared/Config/AppConfig.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/Streaming/StreamingRefineConfig.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppFatalError.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QDateTime>
#include <QPointer>

#include <Dictation/Dictation.h>
#include <Dictation/DictationCancellation.h>
#include <Dictation/DictationCapture.h>
#include <Dictation/DictationContexts.h>
#include <Dictation/DictationEditSelection.h>
#include <Dictation/DictationRefinement.h>
#include <Dictation/DictationSession.h>
#include <Dictation/ProcessingAttempts.h>
#include <Dictation/RecordingStart.h>
#include <MainProgramLink/VersionEnforcement.h>
#include <Platform/X11/PasteboardSnapshotReader.h>
#include <Services/EditSelectionClipboardFallbackPolicy.h>
#include <Services/KeyboardInputCoordinator.h>
#include <algorithm>
#include <chrono>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::DictationContext;
using TessimarCore::AppFatalError;
using TessimarCore::AppState;
using TessimarCore::RecordingAttemptID;
using Level = OrvoKeyboard::AppConfig::ContextLevel;

namespace {

const CommonKit::LogCategory dictationStartLog{QStringLiteral("MenuBarState")};

QString contextBundleId(const std::optional<DictationContext>& context) {
    return context ? context->bundleId : QStringLiteral("nil");
}

} // namespace

DictationStart::DictationStart(DictationSession& session)
    : DictationStep(session)
    , m_recordingStartAttemptController(
          std::make_unique<RecordingStartAttemptController>(&session.sessionObject())) {}

bool DictationStart::recordingInitializationIsCurrent(const QPointer<Dictation>& dictation,
                                                      quint64 preparationGeneration) const {
    return isCurrent(dictation) &&
           m_stateMachine->activeRecordingPreparationGeneration() == std::optional{preparationGeneration} &&
           m_stateMachine->state().isInitializing();
}

bool DictationStart::recordingStartTaskMayPublish(const QPointer<Dictation>& dictation,
                                                  quint64 preparationGeneration) const {
    if (!isCurrent(dictation))
        return false;
    const AppState& state = m_stateMachine->state();
    if (state.isInitializing())
        return m_stateMachine->activeRecordingPreparationGeneration() == std::optional{preparationGeneration};
    return state.isRecording() || state.isStopping();
}

bool DictationStart::isCurrentRecordingStartAttempt(const RecordingAttemptID& attemptID,
                                                    const CommonKit::CancellationToken& startTask) const {
    return m_stateMachine->currentRecordingAttemptID() == std::optional{attemptID} &&
           m_recordingStartAttemptController->isCurrentAttempt(attemptID) &&
           !m_session.recordingAudio().helperRestartRequested() && !startTask.isCancelled();
}

void DictationStart::logIgnoredRecordingStartCallback(const RecordingAttemptID& attemptID,
                                                      const QString& stage) const {
    CommonKit::logDebug(QStringLiteral("Recording late callback ignored: platform=linux attempt_id=") +
                            attemptID.description() + QStringLiteral(" stage=") + stage,
                        dictationStartLog);
}

void DictationStart::endRecordingAttempt(const RecordingStartAttemptController::Finalization& attempt,
                                         const QString& cancelSource) {
    m_session.cancellation().performCancelledRecordingTeardown(attempt.id, attempt.acceptedLocalCapture,
                                                               cancelSource);
    m_session.resetSessionState(attempt.id);
    m_recordingStartAttemptController->markFinalized(attempt.id);
}

void DictationStart::cancelRecording(const RecordingAttemptID& attemptID) {
    const std::optional<RecordingStartAttemptController::Finalization> cancelled =
        m_recordingStartAttemptController->invalidate(attemptID);
    if (!cancelled) {
        logIgnoredRecordingStartCallback(attemptID, QStringLiteral("cancel_recording"));
        return;
    }
    endRecordingAttempt(*cancelled, QStringLiteral("state_machine"));
}

void DictationStart::finalizeSupersededRecordingAttempt(const RecordingAttemptID& newAttemptID,
                                                        const QString& cancelSource) {
    const std::optional<RecordingStartAttemptController::Finalization> superseded =
        m_recordingStartAttemptController->invalidateSuperseded(newAttemptID);
    if (!superseded)
        return;
    // Ended in this same turn, before the newer attempt is prepared: nothing sees the old attempt invalid
    // but open, and the session keeps nothing of it.
    endRecordingAttempt(*superseded, cancelSource);
}

void DictationStart::recordingAttemptDidBegin(const RecordingAttemptID& attemptID) {
    finalizeSupersededRecordingAttempt(attemptID, QStringLiteral("superseded_before_entry"));
    m_recordingStartAttemptController->prepare(attemptID);

    const QString frontmost = m_collaborators.frontmostBundleIdentifier();
    const TessimarCore::CaptureUsageContext usage = TessimarCore::CaptureUsageContext::initiatingHost(
        frontmost.isEmpty() ? std::nullopt : std::optional{frontmost},
        OrvoKeyboard::AppConfig::baseBundleId(), OrvoKeyboard::AppConfig::onboardingPracticePresented());
    setCaptureUsageContext(CaptureUsageAttempt{.attempt = attemptID, .context = usage});
}

QCoro::Task<> DictationStart::startRecording(RecordingAttemptID attemptID) {
    const std::optional<quint64> generation = m_stateMachine->activeRecordingPreparationGeneration();
    if (!generation) {
        logIgnoredRecordingStartCallback(attemptID, QStringLiteral("missing_preparation_generation"));
        co_return;
    }
    co_await startRecording(attemptID, *generation);
}

QCoro::Task<> DictationStart::startRecording(quint64 preparationGeneration) {
    const std::optional<RecordingAttemptID> attemptID = m_stateMachine->currentRecordingAttemptID();
    if (!attemptID)
        co_return;
    co_await startRecording(*attemptID, preparationGeneration);
}

QCoro::Task<> DictationStart::startRecording(RecordingAttemptID attemptID, quint64 preparationGeneration) {
    finalizeSupersededRecordingAttempt(attemptID, QStringLiteral("superseded"));
    const DictationSession::Pointer self(m_session);
    const std::optional<CommonKit::TaskHandle> task = m_recordingStartAttemptController->install(
        attemptID,
        [self, attemptID, preparationGeneration](CommonKit::CancellationToken token) -> QCoro::Task<> {
            if (self)
                co_await self->starting().performStartRecording(attemptID, preparationGeneration, token);
        });
    if (!task) {
        logIgnoredRecordingStartCallback(attemptID, QStringLiteral("install_start_task"));
        co_return;
    }
    co_await task->finished();
}

void DictationStart::failRecordingStartGate(const RecordingAttemptID& attemptID,
                                            quint64 preparationGeneration, const AppFatalError& error) {
    m_transcriptionService->cancelTranscription(attemptID);
    const QString message = error.localizedDescription();
    m_session.setErrorMessage(message);
    // The popup offers no retry: the gate holds until the user acts outside the dictation.
    m_overlayPresenter->presentErrorPopupAction(ErrorPopupActionKind::dismiss);
    m_overlayPresenter->setContainer(ContainerPhase::hidden);
    m_overlayPresenter->setPopup(PopupContent::error(message));
    m_stateMachine->sendRecordingFailed(error, preparationGeneration);
    m_overlayPresenter->scheduleErrorPopupDismissIfNeeded(OverlayPresenter::errorPopupDismissDelaySeconds);
}

QCoro::Task<> DictationStart::performStartRecording(RecordingAttemptID attemptID,
                                                    quint64 preparationGeneration,
                                                    CommonKit::CancellationToken startTask) {
    if (!isCurrentRecordingStartAttempt(attemptID, startTask) ||
        m_stateMachine->activeRecordingPreparationGeneration() != std::optional{preparationGeneration} ||
        !m_stateMachine->state().isInitializing())
        co_return;

    const auto entered = std::chrono::steady_clock::now();
    const QPointer<Dictation> dictation = &m_session.beginDictation();

    const DictationSession::Pointer self(m_session);
    const auto initializationIsCurrent = [&] {
        return self && isCurrentRecordingStartAttempt(attemptID, startTask) &&
               recordingInitializationIsCurrent(dictation, preparationGeneration);
    };

    if (m_session.versionEnforcement().isVersionBlocked()) {
        m_transcriptionService->cancelTranscription(attemptID);
        m_stateMachine->sendRecordingFailed(AppFatalError::Unknown{TessimarCore::LocalizedStrings::localized(
                                                QStringLiteral("update.required.title"))},
                                            preparationGeneration);
        co_return;
    }

    auto start = std::make_shared<RecordingStart>();
    start->attemptID = attemptID;
    start->preparationGeneration = preparationGeneration;
    start->dictation = dictation;
    start->task = startTask;
    start->contextDeadline = entered + (*m_collaborators.startContextWait);
    // Capture starts as soon as the gates pass: the microphone is found while they are asked.
    m_session.capture().beginRecordingInputResolution(*start);

    const bool microphoneGranted = co_await m_transcriptionService->requestAuthorization(attemptID);
    if (!initializationIsCurrent()) {
        if (self)
            logIgnoredRecordingStartCallback(attemptID, QStringLiteral("microphone_authorization"));
        co_return;
    }
    if (!microphoneGranted) {
        failRecordingStartGate(attemptID, preparationGeneration, AppFatalError::MicrophoneNotAuthorized{});
        co_return;
    }

    const bool authenticated = co_await m_collaborators.platformAuthenticationCheck();
    if (!initializationIsCurrent()) {
        if (self)
            logIgnoredRecordingStartCallback(attemptID, QStringLiteral("platform_authentication"));
        co_return;
    }
    if (!authenticated) {
        failRecordingStartGate(attemptID, preparationGeneration, AppFatalError::NotAuthenticated{});
        CommonKit::logWarning(QStringLiteral("Recording blocked: not authenticated"), dictationStartLog);
        co_return;
    }

    // Preparation of the new dictation, without a suspension.
    if (!m_transcriptionService->isPreconnecting())
        m_transcriptionService->preconnectStreaming(attemptID);
    m_session.setTranslationLanguage(m_stateMachine->state().is<AppState::InitializingForTranslation>()
                                         ? DictationRefinement::targetTranslationLanguage()
                                         : TessimarCore::TranslationLanguage::automatic());
    const Level configuredLevel = DictationContexts::configuredContextLevel();

    start->configuredContextLevel = configuredLevel;
    m_session.contexts().selectStartContext(*start, configuredLevel);

    // The results of the previous dictation.
    m_session.setErrorMessage(std::nullopt);
    m_session.refinement().setLastRefineErrorReasonKey(std::nullopt);
    m_session.setTranscribedText(QString());
    m_session.cancellation().clearCancelledRecordingRetryState();
    currentDictation().recording.startTime = m_collaborators.now();

    bindStreamingRefineConfiguration(false);
    co_await m_session.capture().runRecordingTranscription(start);
}

void DictationStart::applyStartContext(std::optional<DictationContext> context, Level initialLevel) {
    m_session.contexts().setCurrentContext(std::move(context));
    m_stateMachine->setOutputMode(m_session.currentMode());
    currentDictation().start.context = m_session.contexts().currentContext();
    CommonKit::logInfo(QStringLiteral("Start context saved: bundleId=") +
                           contextBundleId(currentDictation().start.context),
                       dictationStartLog);
    m_session.editSelection().detectEditSelectionMode();
    m_session.contexts().rebuildASRPromptArtifacts(initialLevel, true);
    m_transcriptionService->setOutputMode(m_session.currentMode().rawValue());
}

void DictationStart::bindStreamingRefineConfiguration(bool captureRunning) {
    const Dictation::EditSelection& selection = currentDictation().editSelection;
    currentDictation().start.refineConfigBoundEditMode = selection.isEditing;
    const std::optional<TessimarCore::BackgroundRefinementContext> background =
        m_session.editSelection().currentBackgroundRefinementContext();
    TessimarCore::StreamingRefineConfig refine;
    refine.kind = selection.isEditing ? QStringLiteral("edit") : QStringLiteral("dictation");
    refine.mode = m_session.currentMode().apiValue();
    refine.translationLanguage = m_session.translationLanguage().apiValue();
    refine.languageVariantPreferences = DictationRefinement::languageVariantPreferencePayload(
        selection.isEditing, m_session.translationLanguage());
    refine.selectedText = selection.isEditing ? selection.selectedText : std::nullopt;
    // A selection that could still turn this into an edit keeps the server from refining it end to end.
    refine.allowsEndToEndFallback = !EditSelectionClipboardFallbackPolicy::mayActivateEditAfterConfigBinding(
        m_session.contexts().currentContext(),
        m_session.editSelection().allowsImplicitSelectionEdit() &&
            m_session.editSelection().voiceEditConfigured(),
        selection.isEditing);

    refine.allowsEarlyRaw = background.has_value();
    if (captureRunning) {
        // The service has taken the start's configuration over already; this replaces it before the
        // session opens.
        m_transcriptionService->updateStreamingRefineConfiguration(refine, background);
        return;
    }
    m_transcriptionService->setBackgroundRefinementContext(background);
    m_transcriptionService->setStreamingRefineConfig(refine);
}

// Only the recorded, valid attempt is reset, and then finalized: a second reset for it, or one after its
// cancel, is late.
void DictationStart::resetSession(const RecordingAttemptID& attemptID) {
    if (!m_recordingStartAttemptController->isCurrentAttempt(attemptID)) {
        logIgnoredRecordingStartCallback(attemptID, QStringLiteral("reset_session"));
        return;
    }
    m_session.resetSessionState(attemptID);
    m_recordingStartAttemptController->markFinalized(attemptID);
}

} // namespace OrvoKeyboardHelper
