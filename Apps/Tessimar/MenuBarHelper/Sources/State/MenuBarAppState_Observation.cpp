#include "MenuBarAppState.h"

#include <CommonKit/LogKit.h>
#include <TessimarCore/Services/Alerts/AlertManager.h>
#include <TessimarCore/Services/Alerts/HintManager.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QPointer>

#include <MainProgramLink/VersionEnforcement.h>
#include <Services/EditSelectionClipboardFallbackPolicy.h>

namespace OrvoKeyboardHelper {

using TessimarCore::AppState;
using TessimarCore::RecordingMode;
using TessimarCore::TranslationLanguage;

namespace {

const CommonKit::LogCategory category{QStringLiteral("MenuBarState")};

// Whether a transition offers the key monitor a new cancel target.
bool beginsCancelTarget(const AppState& from, const AppState& to) {
    if (to.isError() || to.is<AppState::Idle, AppState::Retrying, AppState::Resetting>())
        return true;
    if (to.isInitializing())
        return !from.isInitializing();
    return false;
}

bool isRecordingContainer(ContainerPhase phase) {
    switch (phase) {
    case ContainerPhase::recording:
    case ContainerPhase::recordingDictating:
    case ContainerPhase::recordingHandsFree:
    case ContainerPhase::recordingHandsFreeDictating:
    case ContainerPhase::recordingTranslation:
    case ContainerPhase::editingSelection:
        return true;
    default:
        return false;
    }
}

} // namespace

void MenuBarAppState::observeStateMachineState() {
    m_stateMachine->setOnStateTransition(
        [session = QPointer<MenuBarAppState>(this)](const AppState& from, const AppState& to) {
            if (!session)
                return;
            session->updateImplicitEditScope(from, to);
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
        handleRecoverableError(error->kind, previous);
    } else if (const auto* failure = state.get<AppState::Failure>()) {
        const auto* previousError = previous.get<AppState::Error>();
        const bool afterProcessingCancel =
            previousError && previousError->kind == TessimarCore::RecoverableError::processingCancelled;
        if (wasRecording || afterProcessingCancel)
            handleFatalError(failure->kind);
    }
}

void MenuBarAppState::updateImplicitEditScope(const AppState& from, const AppState& to) {
    const bool entry = to.isInitializing() && !from.isInitializing();
    if (to.is<AppState::InitializingForTapOrHold>()) {
        if (entry)
            setAllowsImplicitSelectionEdit(true);
    } else if (to.is<AppState::InitializingForHandsFree, AppState::InitializingForTranslation>()) {
        const TranslationLanguage language = to.is<AppState::InitializingForHandsFree>()
                                                 ? TranslationLanguage::automatic()
                                                 : targetTranslationLanguage();
        if (entry) {
            setAllowsImplicitSelectionEdit(false);
            resetEditScope(language);
        } else {
            resetEditScope(language);
            updateStreamingRefineConfiguration(language);
        }
    } else if (const auto* active = to.get<AppState::RecordingActive>()) {
        if (active->mode == RecordingMode::pushToTalk)
            return;
        const TranslationLanguage language = active->mode == RecordingMode::handsFree
                                                 ? TranslationLanguage::automatic()
                                                 : targetTranslationLanguage();
        resetEditScope(language);
        updateStreamingRefineConfiguration(language);
    }
}

void MenuBarAppState::resetEditScope(const TranslationLanguage& language) {
    setAllowsImplicitSelectionEdit(false);
    setTranslationLanguage(language);
    clearEditSelection();
    clearCurrentContextSelectedText();
}

void MenuBarAppState::updateStreamingRefineConfiguration(const TranslationLanguage& language) {
    const std::optional<TessimarCore::StreamingRefineConfig> current =
        m_transcriptionService->streamingRefineConfig();
    if (!current)
        return;
    const std::optional<TessimarCore::BackgroundRefinementContext> background =
        currentBackgroundRefinementContext();
    TessimarCore::StreamingRefineConfig config;
    config.kind = QStringLiteral("dictation");
    config.mode = current->mode;
    config.modelHint = current->modelHint;
    config.clientVersion = current->clientVersion;
    config.translationLanguage = language.apiValue();
    config.languageVariantPreferences = languageVariantPreferencePayload(false, language);
    config.selectedText = std::nullopt;
    config.allowsEndToEndFallback = true;
    config.allowsEarlyRaw = background.has_value();
    m_transcriptionService->updateStreamingRefineConfiguration(config, background);
}

bool MenuBarAppState::voiceEditConfigured() const {
    const TessimarCore::ShortcutConfiguration configuration = m_shortcutConfiguration();
    return configuration.voiceInputEnabled && configuration.voiceEditEnabled;
}

std::optional<TessimarCore::BackgroundRefinementContext>
MenuBarAppState::currentBackgroundRefinementContext() const {
    if (m_currentMode != TessimarCore::OutputMode::direct || !m_translationLanguage.isAutomatic() ||
        m_dictation->editSelection.isEditing)
        return std::nullopt;
    const bool voiceEditEnabled = m_allowsImplicitSelectionEdit && voiceEditConfigured();
    if (EditSelectionClipboardFallbackPolicy::mayActivateEditAfterConfigBinding(
            m_currentContext, voiceEditEnabled, m_dictation->editSelection.isEditing))
        return std::nullopt;
    return m_backgroundRefinementContextProvider();
}

void MenuBarAppState::applyActiveHint(const std::optional<TessimarCore::HintContent>& hint) {
    if (hint) {
        if ((m_overlayPresenter->overlay().container == ContainerPhase::hidden ||
             m_overlayPresenter->overlay().container == ContainerPhase::idle) &&
            !m_overlayPresenter->overlay().popup)
            m_overlayPresenter->setPopup(PopupContent{*hint});
    } else if (m_overlayPresenter->overlay().popup && m_overlayPresenter->overlay().popup->hint()) {
        m_overlayPresenter->setPopup(std::nullopt);
    }
}

void MenuBarAppState::applyActiveAlert(const std::optional<TessimarCore::AlertContent>& alert) {
    if (alert) {
        if (!isRecordingContainer(m_overlayPresenter->overlay().container))
            m_overlayPresenter->setPopup(PopupContent{*alert});
    } else if (m_overlayPresenter->overlay().popup && m_overlayPresenter->overlay().popup->alert() &&
               !m_versionEnforcement->isVersionBlocked()) {
        m_overlayPresenter->setPopup(std::nullopt);
    }
}

void MenuBarAppState::handleRecordingDurationLimitReached() {
    if (!m_isRecording)
        return;
    CommonKit::logInfo(QStringLiteral("Provider-safe recording limit reached (%1s), auto-stopping")
                           .arg(QString::number(recordingDurationLimitSeconds, 'f', 1)),
                       category);
    m_stateMachine->send(TessimarCore::AppEvent::RecordingTimeout{});
}

} // namespace OrvoKeyboardHelper
