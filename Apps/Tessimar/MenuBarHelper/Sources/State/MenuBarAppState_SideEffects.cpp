#include "MenuBarAppState.h"

#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <TessimarCore/Services/Alerts/HintManager.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QVariant>

#include <Models/RecordingContextNoticeDeviceKind.h>
#include <Services/SoundFeedback.h>

namespace OrvoKeyboardHelper {

using TessimarCore::AppEvent;
using TessimarCore::AppFatalError;
using TessimarCore::AppState;

// Refinement is started by the stop itself; the machine's own request does nothing.
QCoro::Task<> MenuBarAppState::startRefining(QString text) {
    Q_UNUSED(text);
    co_return;
}

void MenuBarAppState::copyToClipboard(const QString& text) {
    if (text.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(text);
}

bool MenuBarAppState::soundFeedbackSettingEnabled() {
    const std::shared_ptr<CommonSettings::UserDefaults> shared = OrvoKeyboard::AppConfig::sharedDefaults();
    const CommonSettings::UserDefaults& defaults =
        shared ? *shared : CommonSettings::UserDefaults::standard();
    const QVariant value = defaults.object(soundFeedbackEnabledKey);
    return value.typeId() != QMetaType::Bool || value.toBool();
}

void MenuBarAppState::setSoundFeedback(std::shared_ptr<SoundFeedback> feedback, std::function<void()> beep) {
    m_soundFeedback = std::move(feedback);
    m_systemBeep = std::move(beep);
}

void MenuBarAppState::playSoundFeedback(const AppEvent& event) {
    const bool enabled = soundFeedbackSettingEnabled();
    const bool bluetoothMicrophone =
        m_recordingAudioOperation &&
        isBluetooth(recordingContextNoticeDeviceKind(m_recordingAudioOperation->input.transportClass));
    const auto stopCue = [&] {
        if (m_soundFeedback && !bluetoothMicrophone)
            m_soundFeedback->playRecordingStopped();
    };
    const auto beep = [&] {
        if (enabled)
            m_systemBeep ? m_systemBeep() : QApplication::beep();
    };
    const AppState& state = m_stateMachine->state();
    if (event.is<AppEvent::RecordingTimeout>()) {
        m_overlayPresenter->showTimeLimitReachedFeedback();
        stopCue();
    } else if (state.isStopping()) {
        stopCue();
    } else if (state.isError() || event.is<AppEvent::RecordingFailed, AppEvent::TranscriptionFailed>()) {
        beep();
    } else if (event.is<AppEvent::RecordingStopComplete, AppEvent::RefineCompleted>()) {
        return;
    } else if (event.is<AppEvent::PrimaryKeyUp>()) {
        stopCue();
    } else if (event.is<AppEvent::RecordingStarted>()) {
        if (m_soundFeedback && !bluetoothMicrophone && enabled && m_soundFeedback->isEnabled())
            m_soundFeedback->playRecordingStartedImmediate();
    } else if (event.is<AppEvent::RefineTimeout>()) {
        beep();
    }
}

void MenuBarAppState::showAlert(const QString& message) {
    m_overlayPresenter->showAlert(message);
}

void MenuBarAppState::showStartingOverlay() {
    m_overlayPresenter->cancelDismiss(true);
    m_hintManager->hideHintOnRecordingStart();
    m_overlayPresenter->showStarting();
}

void MenuBarAppState::showRecordingOverlay() {
    m_hintManager->hideHintOnRecordingStart();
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
        m_hintManager->triggerTranslationModeHint(m_translationLanguage.displayName);
        return;
    }
}

void MenuBarAppState::showFinishingHint() {
    m_overlayPresenter->showFinishingHint();
}

void MenuBarAppState::onCancelButtonClicked() {
    const bool cancelledRecordingRetryShown =
        m_stateMachine->currentRecoverableError() == TessimarCore::RecoverableError::recordingCancelled &&
        (m_cancelledRecordingRetryPending || m_cancelledRecordingRetryRequested);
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
        clearProcessingCancelRetryState(true);
    if (error == TessimarCore::RecoverableError::recordingCancelled &&
        (m_cancelledRecordingRetryPending || m_cancelledRecordingRetryRequested))
        clearCancelledRecordingRetryState();
    m_overlayPresenter->dismiss();
}

} // namespace OrvoKeyboardHelper
