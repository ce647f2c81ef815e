#pragma once

#include <CommonAuth/AuthDiagnosticEventName.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppRuntime.h>

#include <QCoroTask>
#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <MainApp/Views/Dashboard/DashboardPageViewModel.h>
#include <MainApp/Views/Onboarding/OnboardingViewModel.h>
#include <MainApp/Views/Root/ContentViewModel.h>
#include <MainApp/Views/Settings/SettingsViewModel.h>
#include <MainApp/Views/Sidebar/HelperStatusViewModel.h>
#include <MainApp/Views/Sidebar/SidebarSelection.h>
#include <functional>
#include <memory>
#include <optional>

class QQmlApplicationEngine;
class QQuickWindow;

namespace OrvoKeyboard {

class AppUpdater;
class DictionaryPageViewModel;
class HistoryListDataSource;
class HistoryRetryCoordinator;
class HistoryViewModel;
class InterProcessChannel;
class ForceUpdateViewModel;
class LocalNotificationCenter;
class LogindSleepMonitor;
class MainAppCommandHandler;
class ModelContext;
class OnboardingState;
class SidebarViewModel;

// The main program's one window, "main", and what lives as long as it: the root with its gates and the
// selected page, the window's menu bar (settings, quit, the help links), the pages the helper asks for,
// the appearance preference, the updater's start and the personal-data sync at start and on activation,
// and the authentication journal's foreground, sleep and wake events. Closing the window hides it and
// takes the shown sidebar page off the screen, as a tab switch does; showing it again brings the selected
// page back. A preview starts no updater, runs no sync and records no foreground; sleep and wake are
// recorded in every process. Main thread only.
class MainScene : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)

public:
    static inline const QString appearanceKey = QStringLiteral("appearance");

    struct Collaborators {
        // Default: AppRuntime::mode().
        std::optional<AppRuntime::Mode> mode;
        // The program's updater; none: nothing to start or check.
        AppUpdater* updater = nullptr;
        // The personal-data sync; none: nothing to sync.
        std::function<QCoro::Task<>()> syncAll;
        // Holds the page and the update check the helper asked for; none: none asked.
        MainAppCommandHandler* commands = nullptr;
        // Where the delegate announces a pending page; default LocalNotificationCenter::shared().
        LocalNotificationCenter* localCenter = nullptr;
        // The program's termination path (the helpers stop first); default QCoreApplication::quit().
        std::function<void()> quit;
        // The authentication journal; default AuthDiagnostics::shared().record.
        std::function<void(CommonAuth::AuthDiagnosticEventName)> recordDiagnostic;
        // Where logind announces sleep and wake; default the system bus.
        std::optional<QDBusConnection> sleepBus;
        // Opens a link; default LinkOpener::shared().
        std::function<bool(const QUrl&)> openUrl;
        // The standard defaults holding "appearance"; default AppConfig::standardDefaults().
        std::shared_ptr<CommonSettings::UserDefaults> defaults;
        // Applies an appearance preference; default TessimarLinuxApp::applyAppearance.
        std::function<void(const QString&)> applyAppearance;
        // The window's context on the store, which the dictionary page works in.
        std::shared_ptr<ModelContext> context;
        // The root's collaborators; its updater, selection, mode and defaults come from here; its channel
        // also tells the helper of the dictionary page's changes.
        ContentViewModel::Collaborators content;
        // The sidebar's helper row; its mode comes from here.
        HelperStatusViewModel::Collaborators helperStatus;
        // The dashboard's; what is left empty comes from the scene: the window's context, the account's
        // sidebar state, the helper's channel, the local notifications and the standard defaults.
        DashboardPageViewModel::Collaborators dashboard;
        // The settings page's; what is left empty comes from the scene: its mode, the helper's channel
        // (also for the recorders' key detection), the account, analytics, the updater, the appearance, the
        // link opener, the termination path of the restart, the onboarding's reset and the desktop's
        // accessibility settings.
        SettingsViewModel::Collaborators settings;
    };

    explicit MainScene(Collaborators collaborators, QObject* parent = nullptr);
    ~MainScene() override;

    // Creates the window, attaches it to MainWindowController, shows it and runs the start hooks; false
    // when the window could not be created. A second call does nothing.
    bool open();
    QQuickWindow* window() const;

    QString title() const;
    SidebarSelection& selection() { return m_selection; }
    ContentViewModel& content() { return *m_content; }
    SidebarViewModel& sidebar() { return *m_sidebar; }
    ForceUpdateViewModel& forceUpdate() { return *m_forceUpdate; }

    // The menu bar's commands.
    Q_INVOKABLE void showSettings();
    Q_INVOKABLE void quit();
    Q_INVOKABLE void openSupport();
    Q_INVOKABLE void openWebsite();
    Q_INVOKABLE QString text(const QString& key, const QStringList& arguments = {}) const;
    // A menu entry's key combination as the desktop writes it ("Ctrl+Q"): `shortcut` is an Action's, a
    // text or a standard key.
    Q_INVOKABLE static QString shortcutText(const QVariant& shortcut);

    // The models of the sidebar's pages. Each page the window is about to show gets a model of its own,
    // active from the start; the page shown before leaves the screen then: its model turns inactive at
    // once, so none of its timers, polls, queries or notification handlers runs any more, and goes after
    // that page's view, which its loader deletes a turn later. Signing out, another gate or closing the
    // window takes the shown page's model the same way.

    // The dashboard's, over the window's context, the helper's channel and the account's sidebar state
    // (its chart data and day).
    Q_INVOKABLE OrvoKeyboard::DashboardPageViewModel* dashboardPage();
    // The dictionary page's, over the window's context, the helper's channel and the account's sidebar
    // state.
    Q_INVOKABLE OrvoKeyboard::DictionaryPageViewModel* dictionaryPage();
    // A model for the onboarding the window is about to show, over the window's one onboarding run, whose
    // end completes the onboarding; an earlier model goes after its view, which its loader deletes.
    Q_INVOKABLE OrvoKeyboard::OnboardingViewModel* onboardingPage();
    // The settings page's.
    Q_INVOKABLE OrvoKeyboard::SettingsViewModel* settingsPage();
    // The history page's, over the window's context and its list of history records (kept across page
    // switches, a new one for each account's sidebar state); retries go to the helper over its channel.
    Q_INVOKABLE OrvoKeyboard::HistoryViewModel* historyPage();

    // Takes the helper's pending update check and page, once each.
    void consumeSidebarNavigationIfNeeded();
    // Stores a new appearance preference and applies it at once.
    void setAppearance(const QString& appearance);
    // The program became active.
    void applicationDidBecomeActive();

private:
    bool isPreview() const { return m_mode == AppRuntime::Mode::preview; }
    // Deletes the window's items, the window and the engine in that order.
    void closeWindow();
    void startSync();
    void record(CommonAuth::AuthDiagnosticEventName name);
    OnboardingViewModel::Collaborators onboardingCollaborators() const;
    // The shown sidebar page leaves the screen: inactive at once, deleted after its view.
    void leaveShownPage();

    AppRuntime::Mode m_mode;
    QPointer<AppUpdater> m_updater;
    std::function<QCoro::Task<>()> m_syncAll;
    QPointer<MainAppCommandHandler> m_commands;
    LocalNotificationCenter& m_localCenter;
    std::function<void()> m_quit;
    std::function<void(CommonAuth::AuthDiagnosticEventName)> m_recordDiagnostic;
    std::function<bool(const QUrl&)> m_openUrl;
    std::shared_ptr<CommonSettings::UserDefaults> m_defaults;
    std::function<void(const QString&)> m_applyAppearance;
    std::shared_ptr<ModelContext> m_context;
    QPointer<InterProcessChannel> m_channel;
    SidebarSelection m_selection;
    std::unique_ptr<ContentViewModel> m_content;
    std::unique_ptr<SidebarViewModel> m_sidebar;
    std::unique_ptr<ForceUpdateViewModel> m_forceUpdate;
    std::unique_ptr<LogindSleepMonitor> m_sleepMonitor;
    // The shown sidebar page's model; earlier ones are children of the scene until deleted.
    QPointer<QObject> m_shownPage;
    std::unique_ptr<OnboardingState> m_onboardingState;
    QPointer<OnboardingViewModel> m_onboardingPage;
    DashboardPageViewModel::Collaborators m_dashboard;
    SettingsViewModel::Collaborators m_settings;
    // The history list the pages share.
    std::shared_ptr<HistoryListDataSource> m_historyList;
    std::unique_ptr<HistoryRetryCoordinator> m_historyRetry;
    // After the view models: the window's items read them until the engine is gone.
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QPointer<QQuickWindow> m_window;
};

} // namespace OrvoKeyboard
