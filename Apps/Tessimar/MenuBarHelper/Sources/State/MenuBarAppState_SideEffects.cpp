#include "MenuBarAppState.h"

#include <CommonKit/CancellationToken.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/TaskLauncher.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/Alerts/HintManager.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QVariant>

#include <Models/RecordingContextNoticeDeviceKind.h>
#include <Services/SoundFeedback.h>
#include <Views/RecordingOverlayTransitionPolicy.h>
#include <chrono>
#include <variant>

namespace OrvoKeyboardHelper {

using TessimarCore::AppEvent;
using TessimarCore::AppFatalError;
using TessimarCore::AppState;
using TessimarCore::LocalizedStrings;

namespace {

const CommonKit::LogCategory category{QStringLiteral("MenuBarState")};
constexpr double alertToastSeconds = 1.5;
constexpr std::chrono::milliseconds finishingHintDuration{1500};

} // namespace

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
        showTimeLimitReachedFeedback();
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
    setOverlayToast(ToastContent::warning(message));
    scheduleOverlayDismiss(alertToastSeconds);
}

void MenuBarAppState::showStartingOverlay() {
    if (m_dismissTask)
        m_dismissTask->cancel();
    setDismissTask(std::nullopt);
    m_hintManager->hideHintOnRecordingStart();
    OverlayPresentation presentation = m_overlay;
    // An alert stays through the start; every other card belongs to what came before.
    if (presentation.popup && !presentation.popup->alert())
        presentation.popup.reset();
    presentation.toast.reset();
    presentation.container = ContainerPhase::starting;
    // The starting pill takes the place of an error, hint or prompt card at once instead of growing
    // out of it; the views read the flag while they take up this one change.
    if (!RecordingOverlayTransitionPolicy::shouldDisableAnimationsForRecordingStart(m_overlay,
                                                                                    presentation)) {
        setOverlay(std::move(presentation));
        return;
    }
    m_overlayChangeAnimated = false;
    setOverlay(std::move(presentation));
    m_overlayChangeAnimated = true;
}

void MenuBarAppState::showRecordingOverlay() {
    m_hintManager->hideHintOnRecordingStart();
    if (m_isEditingSelection) {
        setOverlayContainer(ContainerPhase::editingSelection);
        return;
    }
    const auto* active = m_stateMachine->state().get<AppState::RecordingActive>();
    if (!active) {
        setOverlayContainer(ContainerPhase::recording);
        return;
    }
    setLastStableRecordingMode(active->mode);
    switch (active->mode) {
    case TessimarCore::RecordingMode::pushToTalk:
        setOverlayContainer(ContainerPhase::recording);
        return;
    case TessimarCore::RecordingMode::handsFree:
        setOverlayContainer(ContainerPhase::recordingHandsFree);
        CommonSettings::UserDefaults::standard().set(true, hasUsedHandsFreeKey);
        return;
    case TessimarCore::RecordingMode::translationModeHandsFree:
        setOverlayContainer(ContainerPhase::recordingTranslation);
        m_hintManager->triggerTranslationModeHint(m_translationLanguage.displayName);
        return;
    }
}

void MenuBarAppState::showFinishingHint() {
    if (m_overlay.container != ContainerPhase::transcribing &&
        m_overlay.container != ContainerPhase::refining)
        return;
    setOverlayToast(
        ToastContent::warning(LocalizedStrings::localized(QStringLiteral("overlay.processingHint"))));
    CommonKit::logInfo(QStringLiteral("User pressed key during finishing - showing processing hint"),
                       category);
    CommonKit::launch(this,
                      [session = QPointer<MenuBarAppState>(this),
                       sleep = m_sleep](CommonKit::CancellationToken token) -> QCoro::Task<> {
                          // An interrupted wait counts as over.
                          try {
                              co_await sleep(finishingHintDuration, token);
                          } catch (const CommonKit::CancelledError&) {
                          }
                          if (session && session->overlay().toast &&
                              std::holds_alternative<ToastContent::Warning>(session->overlay().toast->value))
                              session->setOverlayToast(std::nullopt);
                      });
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

} // namespace OrvoKeyboardHelper
