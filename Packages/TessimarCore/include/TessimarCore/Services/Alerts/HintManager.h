#pragma once

#include <TessimarCore/Models/HintContent.h>

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace CommonSettings {
class UserDefaults;
}

namespace TessimarCore {

// The one visible hint about the trigger key: shown, replaced by the next one, hidden after its kind's
// time; the two onboarding hints are shown once (flags in the standard defaults); and the timer of the
// switch-to-hands-free hint. Main thread only.
class HintManager final : public QObject {
    Q_OBJECT

public:
    // Starts a prepared one-shot timer; tests substitute one that records it and fires it on demand.
    using TimerStarter = std::function<void(QTimer&)>;

    static inline const QString onboardingReadyCompletedKey =
        QStringLiteral("OrvoKeyboard.Hint.OnboardingReadyCompleted");
    static inline const QString onboardingUseVoiceCompletedKey =
        QStringLiteral("OrvoKeyboard.Hint.OnboardingUseVoiceCompleted");
    static constexpr std::chrono::seconds handsFreeHintDelay{30};

    static HintManager& shared();

    explicit HintManager(std::shared_ptr<CommonSettings::UserDefaults> defaults, QObject* parent = nullptr);
    ~HintManager() override;

    void setTimerStarter(TimerStarter starter) { m_timerStarter = std::move(starter); }

    const std::optional<HintContent>& activeHint() const { return m_activeHint; }
    const QTimer* dismissTimer() const { return m_dismissTimer.get(); }
    const QTimer* handsFreeHintTimer() const { return m_handsFreeHintTimer.get(); }

    // The once-only hint after set-up.
    void triggerOnboardingReady(const QString& shortcutKey);
    // The once-only hint to hold the key and speak.
    void triggerOnboardingUseVoice(const QString& shortcutKey);
    // A press too short to start dictation: the use-voice hint the first time, then the frequent-shortcut
    // hint every time.
    void trackShortPress(const QString& shortcutKey);
    // Arms (or re-arms) the switch-to-hands-free hint 30 s from now.
    void startHandsFreeHintTimer(const QString& shortcutKey);
    void stopHandsFreeHintTimer();
    void triggerTranslationModeHint(const QString& targetLanguage);
    void hideHintOnRecordingStart();
    void hideHint();
    // Forgets the onboarding flags and hides everything.
    void resetAllHints();

Q_SIGNALS:
    // After every assignment of the visible hint (none included).
    void activeHintChanged(const std::optional<TessimarCore::HintContent>& hint);

private:
    void showHint(HintContent content);
    void triggerFrequentShortcutHint(const QString& shortcutKey);
    void triggerSwitchHandsFreeHint(const QString& shortcutKey);
    void setActiveHint(std::optional<HintContent> hint);
    std::unique_ptr<QTimer> makeTimer(const char* name, std::chrono::milliseconds interval,
                                      std::function<void(HintManager&)> onFire);

    std::shared_ptr<CommonSettings::UserDefaults> m_defaults;
    std::optional<HintContent> m_activeHint;
    std::unique_ptr<QTimer> m_dismissTimer;
    std::unique_ptr<QTimer> m_handsFreeHintTimer;
    TimerStarter m_timerStarter;
};

} // namespace TessimarCore
