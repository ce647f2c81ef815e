#include "MenuBarAppState.h"

#include <CommonAuth/AuthClient.h>
#include <CommonAuth/RefineClient.h>
#include <CommonKit/AssignOnChange.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>
#include <CommonLLM/LLMClient.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/Persistence/ModelContext.h>
#include <TessimarCore/Services/Alerts/AlertManager.h>
#include <TessimarCore/Services/Alerts/HintManager.h>
#include <TessimarCore/Services/Audio/AudioDeviceManager.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QVariant>

#include <Dictation/DictationCancellation.h>
#include <Dictation/DictationCapture.h>
#include <Dictation/DictationCompletion.h>
#include <Dictation/DictationContexts.h>
#include <Dictation/DictationEditSelection.h>
#include <Dictation/DictationHistorySaving.h>
#include <Dictation/DictationInsertion.h>
#include <Dictation/DictationRefinement.h>
#include <Dictation/DictationRetry.h>
#include <Dictation/DictationStart.h>
#include <Dictation/DictationStop.h>
#include <Dictation/ProcessingAttempts.h>
#include <Dictation/SessionDictionary.h>
#include <MainProgramLink/MainAppLink.h>
#include <MainProgramLink/VersionEnforcement.h>
#include <Models/RecordingContextNoticeDeviceKind.h>
#include <Platform/X11/FrontApplication.h>
#include <Platform/X11/PasteboardSnapshotReader.h>
#include <Services/BackgroundRefinementHistoryOwner.h>
#include <Services/ContextCollector.h>
#include <Services/FieldCapabilityCache.h>
#include <Services/KeyboardInputCoordinator.h>
#include <Services/SoundFeedback.h>
#include <State/SoundCues.h>

namespace OrvoKeyboardHelper {

using CommonKit::assignOnChange;
using OrvoKeyboard::AppConfig;
using OrvoKeyboard::InterProcessChannel;
using TessimarCore::AppEvent;
using TessimarCore::AppState;
using TessimarCore::RecordingAttemptID;

namespace {

const CommonKit::LogCategory menuBarAppStateLog{QStringLiteral("MenuBarState")};

// Whether a transition offers the key monitor a new cancel target.
bool beginsCancelTarget(const AppState& from, const AppState& to) {
    if (to.isError() || to.is<AppState::Idle, AppState::Retrying, AppState::Resetting>())
        return true;
    if (to.isInitializing())
        return !from.isInitializing();
    return false;
}

} // namespace

MenuBarAppState::MenuBarAppState(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_collaborators(std::move(collaborators.completeWithDefaults()))
    , m_stateMachine(std::make_unique<TessimarCore::AppStateMachine>(
          TessimarCore::StateMachineConfig{transcriptRefineTimeout, commandRefineTimeout}))
    , m_transcriptionService(std::move(m_collaborators.transcriptionService)) {
    replaceDictation(std::make_unique<Dictation>());
    m_recordingAudio = std::make_unique<RecordingAudio>(
        m_transcriptionService, m_collaborators.recordingOutputController,
        RecordingAudio::Restart{m_collaborators.channel, m_collaborators.quitHelper});
    connect(m_recordingAudio.get(), &RecordingAudio::protectionLost, this,
            &MenuBarAppState::handleRecordingOutputProtectionLost);
    connect(m_recordingAudio.get(), &RecordingAudio::recoveryActionChanged, this,
            &MenuBarAppState::recordingAudioRecoveryActionChanged);
    m_transcriptionService->setOnRecordingDurationLimitReached([session = QPointer<MenuBarAppState>(this)] {
        if (session)
            session->handleRecordingDurationLimitReached();
    });
    connect(m_collaborators.channel.get(), &InterProcessChannel::received, this,
            [this](const QString& name, const std::optional<QString>& object, const QVariantMap&) {
                handleInterProcessNotification(name, object);
            });
    m_lifetimeStatistics = std::make_unique<LifetimeStatistics>(
        this,
        LifetimeStatistics::Configuration{
            .defaults = std::move(m_collaborators.statsDefaults),
            .changedNotificationName = std::move(m_collaborators.statsChangedNotificationName),
            .lockURL = std::move(m_collaborators.statsLockURL),
            .recoveryDelays = std::move(m_collaborators.lifetimeStatsRecoveryDelays),
        },
        m_collaborators.channel,
        [this](const LifetimeStatistics::Counters& counters) { showCounters(counters); });
    m_lifetimeStatistics->load();
    m_overlayPresenter = std::make_unique<OverlayPresenter>(
        *this, *m_stateMachine, *m_transcriptionService, m_collaborators.alertManager, m_collaborators.sleep);
    m_processingAttempts = std::make_unique<ProcessingAttempts>(*m_stateMachine, *m_overlayPresenter,
                                                                m_collaborators.now, m_collaborators.sleep);
    m_dictionary = std::make_unique<SessionDictionary>(m_collaborators.sleep);
    m_soundCues = std::make_unique<SoundCues>(*this, *m_stateMachine, *m_overlayPresenter);
    m_starting = std::make_unique<DictationStart>(*this);
    m_capture = std::make_unique<DictationCapture>(*this);
    m_contexts = std::make_unique<DictationContexts>(*this);
    m_stopping = std::make_unique<DictationStop>(*this);
    m_editSelection = std::make_unique<DictationEditSelection>(*this);
    m_refinement = std::make_unique<DictationRefinement>(*this);
    m_completion = std::make_unique<DictationCompletion>(*this);
    m_insertion = std::make_unique<DictationInsertion>(*this);
    m_historySaving = std::make_unique<DictationHistorySaving>(*this);
    m_cancellation = std::make_unique<DictationCancellation>(*this);
    m_retry = std::make_unique<DictationRetry>(*this);
    connect(m_cancellation.get(), &DictationCancellation::cancelledRecordingRetryPendingChanged, this,
            &MenuBarAppState::retryMaterialChanged);
    m_mainAppLink = std::make_unique<MainAppLink>(m_collaborators.channel, *m_collaborators.bus,
                                                  m_collaborators.quitHelper, m_collaborators.now,
                                                  m_collaborators.sleep, [this] { dismissOverlay(); });
    m_versionEnforcement = std::make_unique<VersionEnforcement>(
        *m_overlayPresenter, *m_stateMachine, m_collaborators.alertManager, [this] {
            m_recordingAudio->cancelCaptureAndFinishOutput(std::nullopt, m_recordingAudio->operationID());
        });
    m_stateMachine->setSideEffects(this);
    observeStateMachineState();
    connect(m_collaborators.hintManager, &TessimarCore::HintManager::activeHintChanged,
            m_overlayPresenter.get(), &OverlayPresenter::presentActiveHint);
    connect(m_collaborators.alertManager, &TessimarCore::AlertManager::activeAlertChanged,
            m_overlayPresenter.get(), &OverlayPresenter::presentActiveAlert);
    m_overlayPresenter->presentActiveHint(m_collaborators.hintManager->activeHint());
    m_overlayPresenter->presentActiveAlert(m_collaborators.alertManager->activeAlert());
}

void MenuBarAppState::refreshMainAppDockPreference() {
    // The suite itself, without the standard defaults as a fallback.
    const std::shared_ptr<CommonSettings::UserDefaults> suite =
        CommonSettings::UserDefaults::suite(AppConfig::appGroupId());
    const QVariant stored = suite ? suite->object(AppConfig::showInDockPreferenceKey) : QVariant();
    setShowsMainAppInDock(stored.isValid() ? suite->boolValue(AppConfig::showInDockPreferenceKey) : true);
}

MenuBarAppState::~MenuBarAppState() {
    m_stateMachine->setSideEffects(nullptr);
    m_transcriptionService->setOnRecordingDurationLimitReached({});
}

MenuBarAppState& MenuBarAppState::shared() {
    // Never destroyed: the session lives as long as the process.
    static MenuBarAppState* const session = new MenuBarAppState(Collaborators{
        .statsDefaults = AppConfig::sharedDefaults(),
        .statsChangedNotificationName = AppConfig::statsChangedNotification(),
        .lifetimeStatsRecoveryDelays = {std::chrono::seconds(1), std::chrono::seconds(3),
                                        std::chrono::seconds(10)},
        .backgroundRefinementOwner = &BackgroundRefinementHistoryOwner::shared(),
    });
    return *session;
}

void MenuBarAppState::configure(std::shared_ptr<OrvoKeyboard::ModelContext> context,
                                std::shared_ptr<OrvoKeyboard::ModelContainer> container,
                                std::shared_ptr<OrvoKeyboard::LifetimeStatsStore> lifetimeStatsStore) {
    // Our model contexts never save on their own, so history changes already wait for the commit.
    setModelContext(std::move(context));
    m_lifetimeStatistics->attachStore(std::move(lifetimeStatsStore));
    CommonKit::logInfo(QStringLiteral("MenuBarAppState configured with ModelContext"), menuBarAppStateLog);

    m_dictionary->attach(container);
    m_historySaving->refreshLastSuccessfulTranscription();
}

void MenuBarAppState::handleInterProcessNotification(const QString& name,
                                                     const std::optional<QString>& object) {
    if (name == m_lifetimeStatistics->changedNotificationName())
        handleStatsChangedNotification(object);
    else if (name == AppConfig::dictionaryUpdatedNotification())
        m_dictionary->loadTerms();
}

void MenuBarAppState::handleStatsChangedNotification(const std::optional<QString>& object) {
    if (LifetimeStatistics::isOwnNotice(object))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_lifetimeStatistics->load();
            m_historySaving->refreshLastSuccessfulTranscription();
        },
        Qt::QueuedConnection);
}

bool MenuBarAppState::isVersionBlocked() const {
    return m_versionEnforcement->isVersionBlocked();
}

void MenuBarAppState::overlayWasAssigned() {
    if (m_stateMachine->state().isIdle() && m_onCancelContextChanged)
        m_onCancelContextChanged(true);
}

void MenuBarAppState::showCounters(const LifetimeStatistics::Counters& counters) {
    setTotalRecordingMinutes(counters.minutes);
    setTotalWordCount(counters.words);
    setTimeSavedMinutes(counters.saved);
}

void MenuBarAppState::observeStateMachineState() {
    m_stateMachine->setOnStateTransition(
        [session = QPointer<MenuBarAppState>(this)](const AppState& from, const AppState& to) {
            if (!session)
                return;
            session->editSelection().updateImplicitEditScope(from, to);
            session->contexts().holdFieldCapabilityWritesWhileStarting(to);
            if (session && session->m_onCancelContextChanged)
                session->m_onCancelContextChanged(beginsCancelTarget(from, to));
        });
    // Published states are applied on a later turn, after the transition's own scope update; the current
    // one at once.
    connect(m_stateMachine.get(), &TessimarCore::AppStateMachine::statePublished, this,
            &MenuBarAppState::updatePropertiesFromState, Qt::QueuedConnection);
    updatePropertiesFromState(m_stateMachine->state());
}

void MenuBarAppState::updatePropertiesFromState(const AppState& state) {
    const AppState previous = m_lastObservedState;
    setLastObservedState(state);
    const bool wasRecording = m_isRecording;
    setIsRecording(state.isRecording());
    setIsProcessing(
        state.is<AppState::Stopping, AppState::Finishing, AppState::Retrying, AppState::Resetting>());
    if (const auto* error = state.get<AppState::Error>()) {
        m_retry->handleRecoverableError(error->kind, previous);
    } else if (const auto* failure = state.get<AppState::Failure>()) {
        const auto* previousError = previous.get<AppState::Error>();
        const bool afterProcessingCancel =
            previousError && previousError->kind == TessimarCore::RecoverableError::processingCancelled;
        // A failure after the user let go that the stop did not present itself: shown here, or the
        // overlay would end the dictation without a word.
        const bool unpresentedAfterStop = previous.is<AppState::Stopping>() && !m_errorMessage;
        if (wasRecording || afterProcessingCancel || unpresentedAfterStop)
            m_retry->handleFatalError(failure->kind);
    }
}

void MenuBarAppState::handleRecordingDurationLimitReached() {
    if (!m_isRecording)
        return;
    CommonKit::logInfo(QStringLiteral("Provider-safe recording limit reached (%1s), auto-stopping")
                           .arg(QString::number(recordingDurationLimitSeconds, 'f', 1)),
                       menuBarAppStateLog);
    m_stateMachine->send(TessimarCore::AppEvent::RecordingTimeout{});
}

void MenuBarAppState::sendRecordingInputEvent(const TessimarCore::AppEvent& event) {
    m_stateMachine->send(event);
}

bool MenuBarAppState::shouldStartSpeculativeRecordingWork(
    const TessimarCore::RecordingAttemptID& attemptID) const {
    Q_UNUSED(attemptID);
    return true;
}

bool MenuBarAppState::canCancelCurrentOperation() const {
    const AppState& state = m_stateMachine->state();
    if (state.is<AppState::Resetting>())
        return false;
    if (!state.isIdle())
        return true;
    if (m_overlayPresenter->overlay().container != ContainerPhase::hidden ||
        m_overlayPresenter->overlay().toast)
        return true;
    if (!m_overlayPresenter->overlay().popup)
        return false;
    return !m_overlayPresenter->isVersionBlockerPopup(m_overlayPresenter->overlay().popup);
}

void MenuBarAppState::hideOverlay() {
    m_overlayPresenter->cancelDismiss();
    m_processingAttempts->end();
    if (m_stateMachine->currentRecoverableError() == TessimarCore::RecoverableError::processingCancelled &&
        (m_dictation->processingCancelRetryPending() || m_dictation->retry.processingCancelRetryRequested))
        m_retry->clearProcessingCancelRetryState(true);
    if (m_cancellation->cancelledRecordingRetryPending() ||
        m_cancellation->cancelledRecordingRetryRequested())
        m_cancellation->clearCancelledRecordingRetryState();
    setTranscribedText({});
    m_dictation->transcript.original = {};
    m_dictation->transcript.raw = {};
    m_overlayPresenter->hide();
    CommonKit::logDebug(QStringLiteral("Overlay hidden (no speech detected)"), menuBarAppStateLog);
}

// Refinement is started by the stop itself; the machine's own request does nothing.
QCoro::Task<> MenuBarAppState::startRefining(QString text) {
    Q_UNUSED(text);
    co_return;
}

void MenuBarAppState::copyToClipboard(const QString& text) {
    if (text.isEmpty())
        return;
    m_insertion->copyTextToClipboard(text);
}

void MenuBarAppState::setSoundFeedback(std::shared_ptr<SoundFeedback> feedback, std::function<void()> beep) {
    m_soundCues->setSoundFeedback(std::move(feedback), std::move(beep));
}

const std::optional<RecordingAudioRecoveryAction>& MenuBarAppState::recordingAudioRecoveryAction() const {
    return m_recordingAudio->recoveryAction();
}

void MenuBarAppState::handleRecordingOutputProtectionLost(const QUuid& operationID) {
    if (!m_recordingAudio->operation() || m_recordingAudio->operation()->id != operationID)
        return;
    const RecordingAudio::Operation operation = *m_recordingAudio->operation();
    m_recordingAudio->cancelCaptureAndFinishOutput(std::nullopt, operationID);
    if (!isCurrent(operation.dictation))
        return;

    const AppState& state = m_stateMachine->state();
    const TessimarCore::AppFatalError noAudioInput = TessimarCore::AppFatalError::NoAudioInput{};
    if (state.isInitializing()) {
        // Only the preparation the operation belongs to fails; a newer one carries on.
        const std::optional<quint64> active = m_stateMachine->activeRecordingPreparationGeneration();
        if (active && *active == operation.preparationGeneration)
            m_stateMachine->sendRecordingFailed(noAudioInput, operation.preparationGeneration);
    } else if (state.isRecording() || state.isStopping()) {
        m_stateMachine->send(AppEvent::RecordingFailed{noAudioInput});
    }
}

const std::shared_ptr<SoundFeedback>& MenuBarAppState::soundFeedback() const {
    return m_soundCues->soundFeedback();
}

void MenuBarAppState::playSoundFeedback(const AppEvent& event) {
    m_soundCues->play(event);
}

void MenuBarAppState::showAlert(const QString& message) {
    m_overlayPresenter->showAlert(message);
}

void MenuBarAppState::showStartingOverlay() {
    m_overlayPresenter->cancelDismiss(true);
    m_collaborators.hintManager->hideHintOnRecordingStart();
    m_overlayPresenter->showStarting();
}

void MenuBarAppState::showRecordingOverlay() {
    m_collaborators.hintManager->hideHintOnRecordingStart();
    if (m_dictation->editSelection.isEditing) {
        m_overlayPresenter->setContainer(ContainerPhase::editingSelection);
        return;
    }
    const auto* active = m_stateMachine->state().get<AppState::RecordingActive>();
    if (!active) {
        m_overlayPresenter->setContainer(ContainerPhase::recording);
        return;
    }
    setLastStableRecordingMode(active->mode);
    switch (active->mode) {
    case TessimarCore::RecordingMode::pushToTalk:
        m_overlayPresenter->setContainer(ContainerPhase::recording);
        return;
    case TessimarCore::RecordingMode::handsFree:
        m_overlayPresenter->setContainer(ContainerPhase::recordingHandsFree);
        CommonSettings::UserDefaults::standard().set(true, HandsFreeHint::hasUsedHandsFreeKey);
        return;
    case TessimarCore::RecordingMode::translationModeHandsFree:
        m_overlayPresenter->setContainer(ContainerPhase::recordingTranslation);
        m_collaborators.hintManager->triggerTranslationModeHint(m_translationLanguage.displayName);
        return;
    }
}

void MenuBarAppState::showFinishingHint() {
    m_overlayPresenter->showFinishingHint();
}

void MenuBarAppState::onCancelButtonClicked() {
    const bool cancelledRecordingRetryShown =
        m_stateMachine->currentRecoverableError() == TessimarCore::RecoverableError::recordingCancelled &&
        (m_cancellation->cancelledRecordingRetryPending() ||
         m_cancellation->cancelledRecordingRetryRequested());
    if (cancelledRecordingRetryShown) {
        hideOverlay();
        return;
    }
    m_stateMachine->send(AppEvent::CancelButtonClicked{});
}

void MenuBarAppState::dismissOverlay() {
    m_overlayPresenter->cancelDismiss();
    const std::optional<TessimarCore::RecoverableError> error = m_stateMachine->currentRecoverableError();
    if (error == TessimarCore::RecoverableError::processingCancelled &&
        (m_dictation->processingCancelRetryPending() || m_dictation->retry.processingCancelRetryRequested))
        m_retry->clearProcessingCancelRetryState(true);
    if (error == TessimarCore::RecoverableError::recordingCancelled &&
        (m_cancellation->cancelledRecordingRetryPending() ||
         m_cancellation->cancelledRecordingRetryRequested()))
        m_cancellation->clearCancelledRecordingRetryState();
    m_overlayPresenter->dismiss();
}

QCoro::Task<> MenuBarAppState::startRecording(quint64 preparationGeneration) {
    return m_starting->startRecording(preparationGeneration);
}

QCoro::Task<> MenuBarAppState::startRecording(RecordingAttemptID attemptID) {
    return m_starting->startRecording(attemptID);
}

void MenuBarAppState::recordingAttemptDidBegin(const RecordingAttemptID& attemptID) {
    m_starting->recordingAttemptDidBegin(attemptID);
}

void MenuBarAppState::cancelRecording() {
    m_cancellation->cancelRecording();
}

void MenuBarAppState::cancelRecording(const RecordingAttemptID& attemptID) {
    m_starting->cancelRecording(attemptID);
}

QCoro::Task<> MenuBarAppState::stopRecording() {
    return m_stopping->stopRecording();
}

void MenuBarAppState::showInfoOverlay() {
    m_stopping->showInfoOverlay();
}

void MenuBarAppState::cancelRefining() {
    m_retry->cancelRefining();
}

QCoro::Task<> MenuBarAppState::insertText(QString text) {
    return m_insertion->insertText(std::move(text));
}

void MenuBarAppState::processingDidComplete(bool willInsertOutput) {
    m_completion->processingDidComplete(willInsertOutput);
}

QCoro::Task<> MenuBarAppState::retryFromCachedAudio() {
    return m_retry->retryFromCachedAudio();
}

void MenuBarAppState::resetSession() {
    resetSessionState(std::nullopt);
}

void MenuBarAppState::resetSession(const RecordingAttemptID& attemptID) {
    m_starting->resetSession(attemptID);
}

bool MenuBarAppState::isWaitingForInputRetryMaterial() const {
    return m_retry->isWaitingForInputRetryMaterial();
}

bool MenuBarAppState::hasCurrentInputRetryMaterial() const {
    return m_retry->hasCurrentInputRetryMaterial();
}

void MenuBarAppState::resetSessionState(const std::optional<RecordingAttemptID>& endingAttemptID) {
    const std::optional<RecordingAttemptID> currentAttemptID = m_stateMachine->currentRecordingAttemptID();
    const bool endingIsCurrent = !endingAttemptID || !currentAttemptID || endingAttemptID == currentAttemptID;

    // What the ending dictation learnt goes with it: an empty one stands in until the next recording.
    replaceDictation(std::make_unique<Dictation>());
    m_stateMachine->setEditingSelection(false);
    if (endingIsCurrent) {
        m_starting->setCaptureUsageContext(std::nullopt);
        m_insertion->insertionParts().snapshotReader->discardPending();
        KeyboardInputCoordinator::shared().resetProcessingState();
    }
    m_processingAttempts->end();
    m_contexts->dropPrefetch(endingIsCurrent, currentAttemptID);
    if (!std::holds_alternative<AppState::Failure>(m_stateMachine->state().value())) {
        m_overlayPresenter->setErrorPopupAction(ErrorPopupActionKind::dismiss);
        m_overlayPresenter->setIsNonRetryableError(false);
    }
    setTranslationLanguage(TessimarCore::TranslationLanguage::automatic());
    m_cancellation->sessionDidReset();
    m_transcriptionService->clearSessionAudioState();
    m_transcriptionService->setPreparedInput(std::nullopt);
    m_overlayPresenter->handsFreeHint().forgetQueued();
    m_transcriptionService->clearSessionRefineState();
    m_overlayPresenter->handsFreeHint().dismiss();
    CommonKit::logDebug(QStringLiteral("Session state reset"), menuBarAppStateLog);
}

Dictation& MenuBarAppState::beginDictation() {
    replaceDictation(std::make_unique<Dictation>());
    return *m_dictation;
}

void MenuBarAppState::continueDictationAfterCancelledProcessing() {
    replaceDictation(m_dictation->continuedAfterCancelledProcessing());
}

void MenuBarAppState::replaceDictation(std::unique_ptr<Dictation> next) {
    connect(next.get(), &Dictation::retryMaterialChanged, this, &MenuBarAppState::retryMaterialChanged);
    m_dictation = std::move(next);
    Q_EMIT retryMaterialChanged();
}

QString MenuBarAppState::handsFreeShortcutLabel() const {
    return HandsFreeHint::shortcutLabel(m_collaborators.shortcutConfiguration());
}

void MenuBarAppState::recordingDidLeaveActiveState(quint64 preparationGeneration) {
    m_overlayPresenter->recordingContextNotices().recordingDidLeaveActiveState(preparationGeneration);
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

void MenuBarAppState::setTranslationLanguage(TessimarCore::TranslationLanguage value) {
    assignOnChange(this, m_translationLanguage, std::move(value),
                   &MenuBarAppState::translationLanguageChanged);
}

void MenuBarAppState::setLastObservedState(TessimarCore::AppState value) {
    assignOnChange(this, m_lastObservedState, std::move(value), &MenuBarAppState::lastObservedStateChanged);
}

} // namespace OrvoKeyboardHelper
