#include <CommonKit/BundleInfo.h>
#include <CommonKit/LogKit.h>
#include <Shared/Config/AppConfig.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <MainApp/Services/Updates/AppUpdater.h>
#include <MainApp/Views/Settings/AboutSettings.h>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory aboutSettingsLog{QStringLiteral("Settings")};

QString aboutInterfaceLanguage() {
    return AppConfig::sharedDefaults()->string(AppConfig::selectedLanguageKey).value_or(QStringLiteral("en"));
}

} // namespace

AboutSettings::AboutSettings(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_updater(collaborators.updater)
    , m_openUrl(std::move(collaborators.openUrl))
    , m_resetOnboarding(std::move(collaborators.resetOnboarding)) {
    if (m_updater)
        connect(m_updater, &AppUpdater::canCheckForUpdatesChanged, this,
                &AboutSettings::canCheckForUpdatesChanged);
}

QString AboutSettings::versionText() {
    const CommonKit::BundleInfo& bundle = CommonKit::BundleInfo::main();
    return TessimarCore::LocalizedStrings::localized(
        QStringLiteral("settings.version.value %@ %@"),
        {bundle.shortVersion.isEmpty() ? QStringLiteral("1.0.0") : bundle.shortVersion,
         bundle.buildNumber.isEmpty() ? QStringLiteral("1") : bundle.buildNumber});
}

bool AboutSettings::canCheckForUpdates() const {
    return m_updater && (m_updater->canCheckForUpdates() || m_updater->updatesComeFromPackageManager());
}

QUrl AboutSettings::releasesUrl() const {
    return AppConfig::releasesURL(aboutInterfaceLanguage());
}

QUrl AboutSettings::websiteUrl() const {
    return AppConfig::websiteURL();
}

QUrl AboutSettings::supportUrl() const {
    return AppConfig::supportURL();
}

QUrl AboutSettings::privacyUrl() const {
    return AppConfig::privacyURL();
}

QUrl AboutSettings::termsUrl() const {
    return AppConfig::termsURL();
}

QUrl AboutSettings::dataControlsUrl() const {
    return AppConfig::dataControlsURL();
}

void AboutSettings::checkForUpdates() {
    if (m_updater && m_updater->mode() == AppRuntime::Mode::live)
        m_updater->checkForUpdates();
}

void AboutSettings::openLink(const QUrl& url) {
    if (m_openUrl && url.isValid())
        m_openUrl(url);
}

void AboutSettings::sendFeedback() {
    if (const std::optional<QUrl> mail = AppConfig::feedbackMailtoURL(QString()))
        openLink(*mail);
}

void AboutSettings::requestResetOnboarding() {
    setShowResetOnboardingAlert(true);
}

void AboutSettings::cancelResetOnboarding() {
    setShowResetOnboardingAlert(false);
}

void AboutSettings::confirmResetOnboarding() {
    setShowResetOnboardingAlert(false);
    if (m_resetOnboarding)
        m_resetOnboarding();
    CommonKit::logInfo(QStringLiteral("Onboarding reset from settings"), aboutSettingsLog);
}

void AboutSettings::setShowResetOnboardingAlert(bool shown) {
    if (shown == m_showResetOnboardingAlert)
        return;
    m_showResetOnboardingAlert = shown;
    Q_EMIT showResetOnboardingAlertChanged();
}

} // namespace OrvoKeyboard
