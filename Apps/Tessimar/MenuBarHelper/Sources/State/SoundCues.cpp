#include "SoundCues.h"

#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <TessimarCore/StateMachine/AppEvent.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QApplication>
#include <QVariant>

#include <Models/RecordingContextNoticeDeviceKind.h>
#include <Overlay/OverlayPresenter.h>
#include <Services/SoundFeedback.h>
#include <State/MenuBarAppState.h>

namespace OrvoKeyboardHelper {

using TessimarCore::AppEvent;
using TessimarCore::AppState;

SoundCues::SoundCues(const MenuBarAppState& session, const TessimarCore::AppStateMachine& stateMachine,
                     OverlayPresenter& overlay)
    : m_session(session)
    , m_stateMachine(stateMachine)
    , m_overlay(overlay) {}

bool SoundCues::soundFeedbackSettingEnabled() {
    const std::shared_ptr<CommonSettings::UserDefaults> shared = OrvoKeyboard::AppConfig::sharedDefaults();
    const CommonSettings::UserDefaults& defaults =
        shared ? *shared : CommonSettings::UserDefaults::standard();
    const QVariant value = defaults.object(soundFeedbackEnabledKey);
    return value.typeId() != QMetaType::Bool || value.toBool();
}

void SoundCues::setSoundFeedback(std::shared_ptr<SoundFeedback> feedback, std::function<void()> beep) {
    m_soundFeedback = std::move(feedback);
    m_systemBeep = std::move(beep);
}

void SoundCues::play(const AppEvent& event) {
    const bool enabled = soundFeedbackSettingEnabled();
    const bool bluetoothMicrophone = m_session.recordingAudio().operation() &&
                                     isBluetooth(recordingContextNoticeDeviceKind(
                                         m_session.recordingAudio().operation()->input.transportClass));
    const auto stopCue = [&] {
        if (m_soundFeedback && !bluetoothMicrophone)
            m_soundFeedback->playRecordingStopped();
    };
    const auto beep = [&] {
        if (enabled)
            m_systemBeep ? m_systemBeep() : QApplication::beep();
    };
    const AppState& state = m_stateMachine.state();
    if (event.is<AppEvent::RecordingTimeout>()) {
        m_overlay.showTimeLimitReachedFeedback();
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

} // namespace OrvoKeyboardHelper
