#pragma once

#include <CommonSettings/UserDefaults.h>

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QStringList>

#include <MainApp/Views/Onboarding/OnboardingViewModel.h>
#include <functional>
#include <memory>

class QQmlEngine;

namespace OrvoKeyboard {

class OnboardingState;

// The flag that records that the onboarding was finished ("OrvoKeyboardHasCompletedOnboarding" in the
// standard defaults, absent meaning not), and the onboarding in a window of its own: a fixed 1080 by 640
// window, in the interface language chosen in the shared defaults. Completing stores the flag and closes
// the window; resetting (the settings page's action) clears the flag and discards the window with its
// onboarding run, so the main window shows the onboarding again. Closing the window with its close button
// only hides it: showing it again brings the same window back. Main thread only.
class OnboardingWindowController : public QObject {
    Q_OBJECT

public:
    struct Collaborators {
        // The standard defaults holding the flag; default AppConfig::standardDefaults().
        std::shared_ptr<CommonSettings::UserDefaults> defaults;
        // The shared defaults holding "selectedLanguage"; default AppConfig::sharedDefaults().
        std::shared_ptr<CommonSettings::UserDefaults> sharedDefaults;
        // The desktop's preferred languages; default QLocale::system().uiLanguages().
        std::function<QStringList()> preferredLanguages;
        // What the window's onboarding works with.
        OnboardingViewModel::Collaborators view;
    };

    // The program's controller; its window's onboarding works with what setViewCollaborators gave it.
    static OnboardingWindowController& shared();

    explicit OnboardingWindowController(Collaborators collaborators, QObject* parent = nullptr);
    ~OnboardingWindowController() override;

    // For the onboarding of windows made from now on (the program's channel, once it has one).
    void setViewCollaborators(OnboardingViewModel::Collaborators view);

    bool shouldShowOnboarding() const;
    // Brings the window to the front, making it first when there is none.
    void showOnboarding();
    // Stores the flag and closes the window; the onboarding run stays.
    void completeOnboarding();
    // Clears the flag and discards the window and its run.
    void resetOnboarding();

    QQuickWindow* window() const { return m_window; }
    OnboardingState* onboardingState() const { return m_onboardingState.get(); }
    // The language of a new window: "selectedLanguage", or the default for the desktop's languages.
    QLocale interfaceLocale() const;

Q_SIGNALS:
    // The flag was stored by complete or reset.
    void completionChanged();

private:
    void closeWindow();

    std::shared_ptr<CommonSettings::UserDefaults> m_defaults;
    std::shared_ptr<CommonSettings::UserDefaults> m_sharedDefaults;
    std::function<QStringList()> m_preferredLanguages;
    OnboardingViewModel::Collaborators m_view;
    std::unique_ptr<OnboardingState> m_onboardingState;
    // The window's onboarding view model and the engine of its window, which goes before them.
    std::unique_ptr<OnboardingViewModel> m_viewModel;
    std::unique_ptr<QQmlEngine> m_engine;
    QPointer<QQuickWindow> m_window;
};

} // namespace OrvoKeyboard
