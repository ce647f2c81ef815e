#pragma once

#include <CommonAuth/AccountLoginReceipt.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/AppRuntime.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <MainApp/Views/Login/LoginViewModel.h>
#include <MainApp/Views/Root/LinuxSidebarTabState.h>
#include <MainApp/Views/Sidebar/SidebarSelection.h>
#include <functional>
#include <memory>
#include <optional>

namespace AnalyticsKit {
class Analytics;
}
namespace CommonAuth {
class AccountClient;
}

namespace OrvoKeyboard {

class AppUpdater;
class InterProcessChannel;

// The main window's root: which of the four it shows (the sign-in while no account is signed in, then
// the onboarding until it was completed once, then the forced update while the running version is below
// the minimum flag, otherwise the sidebar and its pages), the version status with the recommended-update
// alert, the identification of a newly signed-in user to analytics, the crash reporter and the helper,
// the screen log, and the pages' state of the signed-in account. The sign-in's model exists while the
// sign-in shows; its running tasks outlive it. Main thread only.
class ContentViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(Gate gate READ gate NOTIFY gateChanged)
    Q_PROPERTY(OrvoKeyboard::LoginViewModel* login READ loginViewModel NOTIFY gateChanged)
    Q_PROPERTY(OrvoKeyboard::LinuxSidebarTabState* sidebarTabState READ sidebarTabState NOTIFY
                   sidebarTabStateChanged)
    Q_PROPERTY(bool showRecommendedAlert READ showRecommendedAlert NOTIFY showRecommendedAlertChanged)

public:
    enum class Gate { login, onboarding, forcedUpdate, main };
    Q_ENUM(Gate)

    static inline const QString onboardingCompletedKey = QStringLiteral("OrvoKeyboardHasCompletedOnboarding");
    static inline const QString dismissedRecommendedVersionKey =
        QStringLiteral("OrvoKeyboard.dismissedRecommendedVersion");
    static inline const QString minimumVersionFlag = QStringLiteral("min_app_version_macos");
    static inline const QString recommendedVersionFlag = QStringLiteral("recommended_app_version_macos");
    static inline const QString syncAnalyticsIdentityCommand = QStringLiteral("syncAnalyticsIdentity");

    struct Collaborators {
        // Default: AccountClient::shared().
        CommonAuth::AccountClient* account = nullptr;
        // Default: Analytics::shared().
        AnalyticsKit::Analytics* analytics = nullptr;
        // The program's updater; none: the update buttons do nothing.
        AppUpdater* updater = nullptr;
        // The selected page; none: one of this model's own.
        SidebarSelection* selection = nullptr;
        // The program's standard defaults; default AppConfig::standardDefaults().
        std::shared_ptr<CommonSettings::UserDefaults> defaults;
        // Default: AppRuntime::mode(). A preview does no clean-up, version refresh or identification;
        // outside the live mode nobody is identified.
        std::optional<AppRuntime::Mode> mode;
        // Where "syncAnalyticsIdentity" goes to the helper; none: nowhere.
        InterProcessChannel* channel = nullptr;
        // Names the signed-in user in crash reports; default CrashReporter::shared().setAccountUser.
        std::function<void(const QString& platformUserId)> setCrashReportUser;
        // The history's retention clean-up; default nothing.
        std::function<void()> retentionCleanup;
        // Default: the current time.
        std::function<QDateTime()> now;
        // Passed on to each sign-in model (its account, analytics, mode and clock default to the above).
        LoginViewModel::Collaborators login;
    };

    explicit ContentViewModel(Collaborators collaborators, QObject* parent = nullptr);
    ~ContentViewModel() override;

    Gate gate() const { return m_gate; }
    AppConfig::VersionStatus versionStatus() const { return m_versionStatus; }
    bool showRecommendedAlert() const { return m_showRecommendedAlert; }
    bool hasCompletedOnboarding() const;
    LinuxSidebarTabState* sidebarTabState() const { return m_sidebarTabState.get(); }
    SidebarSelection& selection() const { return *m_selection; }
    // The sign-in's model while the sign-in shows.
    std::shared_ptr<LoginViewModel> login() const { return m_login; }

    // The window first shows the root: the clean-up and the version status (not in a preview).
    void appeared();
    // The program became active: the clean-up, the version status and a background update probe.
    void applicationDidBecomeActive();
    void refreshVersionStatus();
    // The onboarding's end; a second call does nothing.
    Q_INVOKABLE void completeOnboarding();
    // The completion flag was stored elsewhere (the onboarding's window, the settings page's reset).
    void onboardingFlagChanged();
    // The recommended-update alert's buttons.
    Q_INVOKABLE void acceptRecommendedUpdate();
    Q_INVOKABLE void postponeRecommendedUpdate();
    // The text of a localisation key in the interface language.
    Q_INVOKABLE QString text(const QString& key, const QStringList& arguments = {}) const;
    // Awaited by the sign-in once the service accepted a code: identifies the new user, and reports the
    // completed sign-in when its receipt is this account's, was stored, and analytics is on.
    QCoro::Task<> loginAccepted(std::optional<CommonAuth::AccountLoginReceipt> receipt,
                                bool analyticsEnabled);

Q_SIGNALS:
    void gateChanged();
    void sidebarTabStateChanged();
    void showRecommendedAlertChanged();

private:
    LoginViewModel* loginViewModel() const { return m_login.get(); }
    bool isPreview() const { return m_mode == AppRuntime::Mode::preview; }
    void updateGate();
    void logScreen(const QString& name);
    void accountChanged();
    std::unique_ptr<LinuxSidebarTabState> makeSidebarTabState() const;
    void replaceSidebarTabState();
    void setShowRecommendedAlert(bool value);
    void cleanUpRetention();

    QPointer<CommonAuth::AccountClient> m_account;
    AnalyticsKit::Analytics& m_analytics;
    QPointer<AppUpdater> m_updater;
    std::unique_ptr<SidebarSelection> m_ownSelection;
    SidebarSelection* m_selection = nullptr;
    std::shared_ptr<CommonSettings::UserDefaults> m_defaults;
    AppRuntime::Mode m_mode;
    QPointer<InterProcessChannel> m_channel;
    std::function<void(const QString&)> m_setCrashReportUser;
    std::function<void()> m_retentionCleanup;
    std::function<QDateTime()> m_now;
    LoginViewModel::Collaborators m_loginCollaborators;

    Gate m_gate = Gate::login;
    bool m_hasAppeared = false;
    AppConfig::VersionStatus m_versionStatus = AppConfig::VersionStatus::upToDate;
    bool m_showRecommendedAlert = false;
    // The signed-in user the pages' state belongs to.
    std::optional<QString> m_stateOwner;
    std::unique_ptr<LinuxSidebarTabState> m_sidebarTabState;
    std::shared_ptr<LoginViewModel> m_login;
};

} // namespace OrvoKeyboard
