#include <AnalyticsKit/Analytics.h>
#include <AnalyticsKit/CrashReporter.h>
#include <CommonAuth/AccountClient.h>
#include <CommonAuth/AuthClient.h>
#include <CommonAuth/LLMProxyClient.h>
#include <CommonAuth/RegionDetectionClient.h>
#include <CommonAuth/ResponseDetailCapabilityResolver.h>
#include <CommonKit/LogKit.h>
#include <CommonLLM/LLMClient.h>
#include <CommonLLM/ProxyProvider.h>
#include <CommonSettings/KeychainManager.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Services/ServiceClientWiring.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>

#include <QTimer>

#include <App/MenuBarAppDelegate.h>
#include <MainProgramLink/VersionEnforcement.h>
#include <State/MenuBarAppState.h>

// The helper's service clients, their account, and the analytics and crash-report identity.

namespace OrvoKeyboardHelper {

using AnalyticsKit::Analytics;
using AnalyticsKit::CrashReporter;
using CommonAuth::AccountClient;
using CommonAuth::AuthClient;
using OrvoKeyboard::AppConfig;

namespace {

const CommonKit::LogCategory menuBarAppDelegateServicesLog{QStringLiteral("MenuBarHelper")};
const QString platformUserIdProperty = QStringLiteral("platform_user_id");

// The account's user id; nothing when no account is signed in or it has no id.
std::optional<QString> signedInUserId() {
    const std::optional<CommonAuth::AccountInfo> account = AccountClient::shared().accountInfo();
    if (!account || account->userId.isEmpty())
        return std::nullopt;
    return account->userId;
}

void identify(const QString& userId, const QPointer<MenuBarAppState>& session) {
    Analytics& analytics = Analytics::shared();
    analytics.setUserId(userId);
    analytics.setPersonPropertiesForFlags({{platformUserIdProperty, userId}});
    analytics.reloadFeatureFlags([session] {
        if (session)
            session->versionEnforcement().checkVersionEnforcement();
    });
    CrashReporter::shared().setAccountUser(userId);
}

} // namespace

void MenuBarAppDelegate::setupLLMClient() {
    namespace Wiring = OrvoKeyboard::ServiceClientWiring;
    const CommonSettings::KeychainManager keychain = Wiring::sharedKeychain();
    Wiring::configureAuthentication(QStringLiteral("mac_helper"));
    AuthClient& auth = AuthClient::shared();
    auth.setCustomBaseURLProvider(Wiring::edgeBaseURL);
    CommonAuth::RegionDetectionClient::shared().setCustomBaseURLProvider(Wiring::edgeBaseURL);

    const std::optional<QUrl> baseURL = auth.baseURL();
    if (!baseURL) {
        CommonKit::logError(QStringLiteral("Auth base URL not configured"), menuBarAppDelegateServicesLog);
        return;
    }
    CommonLLM::ProxyProviderConfiguration configuration;
    // Read once: the proxy keeps the address of the start-up even when the routing flag changes later.
    configuration.proxyURLProvider = [url = *baseURL] { return url; };
    configuration.acceleratedProxyURLProvider = Wiring::acceleratedBaseURL;
    configuration.acceleratedFallbackEnabledProvider = [] { return true; };
    configuration.tokenProvider = [] { return CommonAuth::LLMProxyClient::shared().getAccessToken(); };
    configuration.routingStrategy = CommonLLM::RoutingStrategy::balanced;
    configuration.timeout = 300;
    configuration.responseDetailCapabilityResolver = &CommonAuth::ResponseDetailCapabilityResolver::shared();
    std::shared_ptr<CommonLLM::ProxyProvider> provider =
        CommonLLM::ProxyProvider::create(std::move(configuration));

    CommonKit::launch(this, [this, provider, keychain](CommonKit::CancellationToken) -> QCoro::Task<> {
        Wiring::configureDictationClients();
        CommonLLM::LLMClient::shared().registerProvider(provider);
        CommonLLM::LLMClient::shared().activate(CommonLLM::ProviderType::proxy);
        CommonKit::logInfo(QStringLiteral("LLM Client configured with authenticated proxy for ASR"),
                           menuBarAppDelegateServicesLog);

        AccountClient& account = AccountClient::shared();
        account.configure(keychain);
        account.configureDistributionChannel(AppConfig::rawValue(AppConfig::distributionChannel()));
        account.setup();
        AuthClient::shared().setPermanentPlatformAuthLossHandler(handlePermanentAuthLoss);
        AuthClient::shared().startPeriodicRefresh([delegate = QPointer<MenuBarAppDelegate>(this)] {
            return delegate ? delegate->periodicRefreshTick() : []() -> QCoro::Task<> { co_return; }();
        });
        co_return;
    });
}

QCoro::Task<> MenuBarAppDelegate::handlePermanentAuthLoss(CommonAuth::AuthLossEvidence evidence) {
    return OrvoKeyboard::ServiceClientWiring::handlePermanentAuthLoss(std::move(evidence));
}

QCoro::Task<> MenuBarAppDelegate::periodicRefreshTick() {
    const QPointer<MenuBarAppDelegate> self(this);
    const auto outcome = co_await OrvoKeyboard::ServiceClientWiring::reconcileStoredSession();
    if (outcome.changed && !outcome.loggedOut)
        reconcileAnalyticsIdentityFromAccount(self ? self->m_appState : nullptr);
}

void MenuBarAppDelegate::warmupRegionDetection() {
    CommonAuth::RegionDetectionClient::shared().refreshInBackground();
}

void MenuBarAppDelegate::warmupAudioComponent() {
    QTimer::singleShot(std::chrono::seconds(2), [] {
        TessimarCore::AudioRecorder::prewarmPulseAudioOutput(QStringLiteral("helper_launch"));
    });
}

void MenuBarAppDelegate::configureAnalyticsIdentity() {
    const std::optional<QString> userId = signedInUserId();
    if (!userId)
        return;
    Analytics& analytics = Analytics::shared();
    analytics.setUserId(*userId);
    CrashReporter::shared().setAccountUser(*userId);
    analytics.setPersonPropertiesForFlags({{platformUserIdProperty, *userId}});
    analytics.reloadFeatureFlags([] {
        const std::optional<bool> routing =
            Analytics::shared().featureFlagBool(QStringLiteral("international_routing_enabled"));
        CommonKit::logInfo(QStringLiteral("Post-reload international_routing_enabled = ") +
                               (routing ? (*routing ? QStringLiteral("true") : QStringLiteral("false"))
                                        : QStringLiteral("nil")),
                           menuBarAppDelegateServicesLog);
    });
    analytics.setUserProperties({{platformUserIdProperty, *userId}});
}

void MenuBarAppDelegate::syncAnalyticsIdentityFromAccount() {
    AccountClient::shared().setup();
    const std::optional<QString> userId = signedInUserId();
    if (!userId) {
        Analytics::shared().reset();
        CrashReporter::shared().clearIdentity();
        return;
    }
    identify(*userId, m_appState);
    CommonKit::logInfo(QStringLiteral("Synced authenticated analytics identity"),
                       menuBarAppDelegateServicesLog);
}

void MenuBarAppDelegate::reconcileAnalyticsIdentityFromAccount(MenuBarAppState* session) {
    if (!Analytics::shared().isAnalyticsEnabled())
        return;
    const std::optional<QString> userId = signedInUserId();
    if (!userId || Analytics::shared().distinctId() == userId)
        return;
    identify(*userId, session);
    CommonKit::logInfo(QStringLiteral("Reconciled analytics identity from Keychain: ") + *userId,
                       menuBarAppDelegateServicesLog);
}

} // namespace OrvoKeyboardHelper
