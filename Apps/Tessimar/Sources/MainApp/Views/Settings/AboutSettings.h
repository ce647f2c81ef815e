#pragma once

#include <Shared/Config/AppRuntime.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

namespace OrvoKeyboard {

class AppUpdater;

// The settings page's about card and the data-controls link: the version and build, the user's update
// check, the product's web pages in the interface language, the feedback mail and the onboarding's reset
// behind a confirmation. Main thread only.
class AboutSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(QUrl releasesUrl READ releasesUrl NOTIFY linksChanged)
    Q_PROPERTY(QUrl websiteUrl READ websiteUrl NOTIFY linksChanged)
    Q_PROPERTY(QUrl supportUrl READ supportUrl NOTIFY linksChanged)
    Q_PROPERTY(QUrl privacyUrl READ privacyUrl NOTIFY linksChanged)
    Q_PROPERTY(QUrl termsUrl READ termsUrl NOTIFY linksChanged)
    Q_PROPERTY(QUrl dataControlsUrl READ dataControlsUrl NOTIFY linksChanged)
    Q_PROPERTY(
        bool showResetOnboardingAlert READ showResetOnboardingAlert NOTIFY showResetOnboardingAlertChanged)

public:
    struct Collaborators {
        // The program's updater; none: the update button stays disabled.
        AppUpdater* updater = nullptr;
        // Opens an address with the desktop's browser or mail program.
        std::function<bool(const QUrl&)> openUrl;
        // Shows the onboarding again.
        std::function<void()> resetOnboarding;
    };

    explicit AboutSettings(Collaborators collaborators, QObject* parent = nullptr);

    // "1.2.3 (Build 45)"; "1.0.0" and "1" stand in for an empty version and build.
    static QString versionText();
    bool canCheckForUpdates() const;
    QUrl releasesUrl() const;
    QUrl websiteUrl() const;
    QUrl supportUrl() const;
    QUrl privacyUrl() const;
    QUrl termsUrl() const;
    QUrl dataControlsUrl() const;
    bool showResetOnboardingAlert() const { return m_showResetOnboardingAlert; }

    // A user's update check; nothing outside the live mode.
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void openLink(const QUrl& url);
    // The mail to the support mailbox; nothing when no address could be built.
    Q_INVOKABLE void sendFeedback();
    Q_INVOKABLE void requestResetOnboarding();
    Q_INVOKABLE void cancelResetOnboarding();
    Q_INVOKABLE void confirmResetOnboarding();

Q_SIGNALS:
    void canCheckForUpdatesChanged();
    // The interface language changed: every address carries its prefix.
    void linksChanged();
    void showResetOnboardingAlertChanged();

private:
    void setShowResetOnboardingAlert(bool shown);

    QPointer<AppUpdater> m_updater;
    std::function<bool(const QUrl&)> m_openUrl;
    std::function<void()> m_resetOnboarding;
    bool m_showResetOnboardingAlert = false;
};

} // namespace OrvoKeyboard
