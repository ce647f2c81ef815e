#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace TessimarCore {
class AppEvent;
class AppStateMachine;
} // namespace TessimarCore

namespace OrvoKeyboardHelper {

class MenuBarAppState;
class OverlayPresenter;
class SoundFeedback;

// The sounds of a dictation: the start and stop cues, which a Bluetooth microphone never gets, and the
// system beep of a failure. Main thread.
class SoundCues {
public:
    // Whether cues and beeps may sound: "OrvoKeyboard.SoundFeedbackEnabled" in the shared suite (the
    // standard one when it cannot be opened), true unless a Boolean says otherwise.
    static inline const QString soundFeedbackEnabledKey = QStringLiteral("OrvoKeyboard.SoundFeedbackEnabled");
    static bool soundFeedbackSettingEnabled();

    // `session` (whose recording tells the microphone), its machine and its overlay outlive the cues.
    SoundCues(const MenuBarAppState& session, const TessimarCore::AppStateMachine& stateMachine,
              OverlayPresenter& overlay);

    // The cues' player and the system beep (default: the desktop's bell).
    void setSoundFeedback(std::shared_ptr<SoundFeedback> feedback, std::function<void()> beep);
    const std::shared_ptr<SoundFeedback>& soundFeedback() const { return m_soundFeedback; }
    // What `event` sounds like in the machine's state.
    void play(const TessimarCore::AppEvent& event);

private:
    const MenuBarAppState& m_session;
    const TessimarCore::AppStateMachine& m_stateMachine;
    OverlayPresenter& m_overlay;
    std::shared_ptr<SoundFeedback> m_soundFeedback;
    std::function<void()> m_systemBeep;
};

} // namespace OrvoKeyboardHelper
