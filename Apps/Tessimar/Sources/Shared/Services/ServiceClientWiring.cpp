#include <AnalyticsKit/CrashReporter.h>
#include <CommonAuth/ASRClient.h>
#include <CommonAuth/ASRRefineClient.h>
#include <CommonAuth/AccountClient.h>
#include <CommonAuth/AuthClient.h>
#include <CommonAuth/LLMProxyClient.h>
#include <CommonAuth/RefineClient.h>
#include <CommonAuth/TempOSSClient.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/InternationalRouting.h>
#include <Shared/Services/ServiceClientWiring.h>

#include <QDir>
#include <QFileInfo>

namespace OrvoKeyboard::ServiceClientWiring {

using CommonAuth::AccountClient;
using CommonAuth::AuthClient;

QCoro::Task<QString> accountToken() {
    return AuthClient::shared().getPlatformToken();
}

std::optional<QUrl> edgeBaseURL() {
    if (InternationalRouting::isEnabled())
        return AppConfig::apiBaseURLEdge();
    return std::nullopt;
}

std::optional<QUrl> acceleratedBaseURL() {
    return InternationalRouting::isEnabled() ? AppConfig::acceleratedAPIBaseURLEdge()
                                             : AppConfig::acceleratedAPIBaseURL();
}

std::optional<QUrl> uploadBaseURL() {
    if (!AppConfig::isWorkerOSSPresignEnabled())
        return std::nullopt;
    return acceleratedBaseURL();
}

void configureDictationClients() {
    const CommonAuth::TokenProvider token(accountToken);
    CommonAuth::LLMProxyClient::shared().configure(token);
    CommonAuth::RefineClient::shared().configure(token);
    CommonAuth::ASRRefineClient::shared().configure(token);
    CommonAuth::RefineClient::shared().configureAcceleratedBaseURLProvider(acceleratedBaseURL,
                                                                           [] { return true; });
    CommonAuth::ASRRefineClient::shared().configureAcceleratedBaseURLProvider(acceleratedBaseURL);
    CommonAuth::TempOSSClient& uploads = CommonAuth::TempOSSClient::shared();
    uploads.configureAcceleratedBaseURLProvider(uploadBaseURL);
    uploads.clearPresignedURLCache(QStringLiteral("accelerated_base_url_provider_changed"));
    CommonAuth::ASRClient::shared().configure(token);
    uploads.configure(token);
    uploads.clearPresignedURLCache(QStringLiteral("token_provider_changed"));
}

CommonSettings::KeychainManager sharedKeychain() {
    return {AppConfig::mainAppBundleId(), AppConfig::keychainAccessGroup()};
}

QString credentialLockPath() {
    return QFileInfo(AppConfig::sharedDatabaseURL())
        .dir()
        .filePath(QStringLiteral("platform-credential.lock"));
}

void configureAuthentication(const QString& processRole) {
    AuthClient::shared().configure(AuthClient::Configuration{
        .environment = {CommonAuth::AuthEnvironment::Name::production, AppConfig::apiBaseURL()},
        .keychain = sharedKeychain(),
        .platformCredentialLockPath = credentialLockPath(),
        .diagnosticsProcessRole = processRole,
        .authenticationPolicy = AuthClient::AuthenticationPolicy::registeredOnly,
    });
}

QCoro::Task<> handlePermanentAuthLoss(CommonAuth::AuthLossEvidence evidence) {
    const CommonAuth::PlatformTokenReadResult snapshot =
        co_await AuthClient::shared().readPlatformTokenStateOffMain();
    if (AccountClient::shared().reconcilePermanentAuthLoss(evidence, snapshot))
        AnalyticsKit::CrashReporter::shared().clearIdentity();
}

QCoro::Task<StoredSessionOutcome> reconcileStoredSession() {
    const std::optional<QUuid> generation = AccountClient::shared().currentCredentialGeneration();
    const CommonAuth::PlatformTokenReadResult snapshot =
        co_await AuthClient::shared().readPlatformTokenStateOffMain();
    AccountClient& account = AccountClient::shared();
    const bool wasLoggedIn = account.isLoggedIn();
    StoredSessionOutcome outcome;
    outcome.changed = account.reconcileStoredSession(snapshot, generation);
    outcome.loggedOut = outcome.changed && wasLoggedIn && !account.isLoggedIn();
    if (outcome.loggedOut)
        AnalyticsKit::CrashReporter::shared().clearIdentity();
    co_return outcome;
}

} // namespace OrvoKeyboard::ServiceClientWiring
