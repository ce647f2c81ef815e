#include "AuthClientSupport.h"

#include <CommonAuth/AuthClient.h>
#include <CommonAuth/AuthError.h>
#include <CommonAuth/StaleCredentialCompletion.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/URLError.h>
#include <CommonKit/WorkerThread.h>

#include <QCoreApplication>
#include <QFileInfo>

namespace CommonAuth {
namespace {

// What the retry wrappers report for an answer that is not HTTP.
AuthError badServerResponse() {
    return AuthError::networkError(std::make_exception_ptr(
        CommonKit::URLError(QNetworkReply::ProtocolFailure, QStringLiteral("Bad server response"))));
}

} // namespace

AuthClient& AuthClient::shared() {
    // Lives as long as the process, with a network access of its own.
    static AuthClient* instance = [] {
        auto* session = new QNetworkAccessManager(QCoreApplication::instance());
        return new AuthClient(std::make_shared<TokenStorage>(CommonSettings::KeychainManager::shared()),
                              PowSolver(PowSolver::defaultTimeout), *session, AuthDiagnostics::shared(),
                              QCoreApplication::instance());
    }();
    return *instance;
}

AuthClient::AuthClient(std::shared_ptr<TokenStorage> tokenStorage, PowSolver powSolver,
                       QNetworkAccessManager& session, AuthDiagnostics& diagnostics, QObject* parent)
    : QObject(parent)
    , m_tokenStorage(std::move(tokenStorage))
    , m_powSolver(powSolver)
    , m_session(session)
    , m_diagnostics(diagnostics) {}

AuthClient::~AuthClient() {
    if (m_periodicRefreshTask)
        m_periodicRefreshTask->cancel();
    // Callers waiting for a refresh of this client end instead of waiting forever.
    m_refreshCoordinator.complete(std::make_exception_ptr(CommonKit::CancelledError()));
}

QDateTime AuthClient::now() const {
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

void AuthClient::setIsAuthenticated(bool value) {
    if (m_isAuthenticated == value)
        return;
    m_isAuthenticated = value;
    Q_EMIT isAuthenticatedChanged();
}

void AuthClient::setIsAuthenticating(bool value) {
    if (m_isAuthenticating == value)
        return;
    m_isAuthenticating = value;
    Q_EMIT isAuthenticatingChanged();
}

void AuthClient::setAuthenticationPolicy(AuthenticationPolicy policy) {
    if (m_authenticationPolicy == policy)
        return;
    m_authenticationPolicy = policy;
    Q_EMIT authenticationPolicyChanged();
}

void AuthClient::setCustomBaseURLProvider(BaseURLProvider provider) {
    m_customBaseURLProvider = std::move(provider);
    Q_EMIT baseURLChanged();
}

std::shared_ptr<TokenStorage> AuthClient::makeTokenStorage(const CommonSettings::KeychainManager& keychain,
                                                           const std::optional<QString>& lockPath) const {
    return std::make_shared<TokenStorage>(keychain, lockPath);
}

void AuthClient::configure(const Configuration& configuration) {
    const bool addressChanged = m_environment != configuration.environment || m_customBaseURL.has_value();
    m_environment = configuration.environment;
    m_customBaseURL.reset();
    if (addressChanged)
        Q_EMIT baseURLChanged();
    if (configuration.keychain)
        m_tokenStorage = makeTokenStorage(*configuration.keychain, configuration.platformCredentialLockPath);
    if (configuration.authenticationPolicy)
        setAuthenticationPolicy(*configuration.authenticationPolicy);
    if (m_authenticationPolicy == AuthenticationPolicy::registeredOnly)
        m_tokenStorage->clearAnonymousToken();
    if (configuration.platformCredentialLockPath && configuration.diagnosticsProcessRole)
        m_diagnostics.configure(QFileInfo(*configuration.platformCredentialLockPath).absolutePath(),
                                *configuration.diagnosticsProcessRole);
    // The Secret Service has no older, less available kind of item to move the credentials from, so there
    // is no keychain migration to run here.
}

void AuthClient::configure(const QUrl& baseURL) {
    m_customBaseURL = baseURL;
    m_environment.reset();
    Q_EMIT baseURLChanged();
}

std::optional<QUrl> AuthClient::baseURL() const {
    if (m_customBaseURLProvider) {
        if (const auto provided = m_customBaseURLProvider())
            return provided;
    }
    if (m_customBaseURL)
        return m_customBaseURL;
    if (m_environment)
        return m_environment->baseURL;
    return std::nullopt;
}

QUrl AuthClient::requireBaseURL() const {
    const auto url = baseURL();
    if (!url)
        throw AuthError::notConfigured();
    return *url;
}

AuthClient::LoginDeviceIdentity AuthClient::loginDeviceIdentity() {
    return loginDeviceIdentity(*m_tokenStorage, m_authenticationPolicy);
}

QCoro::Task<AuthClient::LoginDeviceIdentity> AuthClient::loginDeviceIdentityOffMain() {
    co_return co_await CommonKit::onWorkerThread([storage = m_tokenStorage, policy = m_authenticationPolicy] {
        return loginDeviceIdentity(*storage, policy);
    });
}

AuthClient::LoginDeviceIdentity AuthClient::loginDeviceIdentity(TokenStorage& storage,
                                                                AuthenticationPolicy policy) {
    if (policy == AuthenticationPolicy::anonymousAllowed)
        return {storage.getOrCreateInstallId(), storage.getDeviceId()};
    LoginDeviceIdentity identity;
    const PlatformTokenReadResult platform = storage.readPlatformToken();
    if (platform.failure())
        throw AuthError::storageError();
    if (const StoredToken* token = platform.token())
        identity.deviceId = token->deviceId;
    try {
        identity.installId = storage.getOrCreateInstallIdStrict();
    } catch (...) {
        throw AuthError::storageError();
    }
    return identity;
}

QCoro::Task<QString> AuthClient::getValidToken() {
    if (m_authenticationPolicy == AuthenticationPolicy::registeredOnly)
        co_return co_await getPlatformToken();
    co_return co_await getAnonymousToken();
}

QCoro::Task<QString> AuthClient::getPlatformToken() {
    QPointer<AuthClient> self(this);
    const auto usable = [this](const StoredToken& token) {
        return token.isValid(now()) && !token.isExpiringSoon(now());
    };
    const StoredToken early = co_await requiredPlatformToken();
    ensureAlive(self);
    if (usable(early)) {
        m_lastCarriedPlatformCredential = early;
        co_return early.accessToken;
    }
    // A read made ahead may be up to its lifetime old: the other program may have refreshed, or signed out
    // and in, since. A refresh starts from what is stored now.
    const StoredToken token = co_await requiredPlatformToken(PlatformTokenRead::fresh);
    ensureAlive(self);
    if (usable(token)) {
        m_lastCarriedPlatformCredential = token;
        co_return token.accessToken;
    }
    co_return co_await refreshPlatformToken(token);
}

QCoro::Task<HTTPResponse> AuthClient::retryingDataOnUnauthorized(HTTPRequest request,
                                                                 QNetworkAccessManager& session,
                                                                 CommonKit::CancellationToken cancel) {
    QPointer<AuthClient> self(this);
    const auto first = co_await HTTPExchange::send(session, request, cancel);
    ensureAlive(self);
    if (!first)
        throw badServerResponse();
    if (first->statusCode != 401)
        co_return *first;
    // Only an unauthorised answer needs to know whether the request carried the account credential.
    const std::optional<QString> refreshed = co_await tokenAfterUnauthorized(request.authorization());
    ensureAlive(self);
    // The caller reports the first 401 in its own terms.
    if (!refreshed)
        co_return *first;
    HTTPRequest resend = request;
    resend.setBearerToken(*refreshed);
    const auto second = co_await HTTPExchange::send(session, resend, cancel);
    if (!second)
        throw badServerResponse();
    co_return *second;
}

QCoro::Task<ReplyPointer> AuthClient::retryingBytesOnUnauthorized(HTTPRequest request,
                                                                  QNetworkAccessManager& session,
                                                                  CommonKit::CancellationToken cancel) {
    QPointer<AuthClient> self(this);
    ReplyPointer first = co_await HTTPExchange::open(session, request, cancel);
    ensureAlive(self);
    const auto status = HTTPExchange::statusOf(*first);
    if (!status)
        throw badServerResponse();
    if (*status != 401)
        co_return first;
    const std::optional<QString> refreshed = co_await tokenAfterUnauthorized(request.authorization());
    ensureAlive(self);
    if (!refreshed)
        co_return first;
    first->abort();
    HTTPRequest resend = request;
    resend.setBearerToken(*refreshed);
    ReplyPointer second = co_await HTTPExchange::open(session, resend, cancel);
    if (!HTTPExchange::statusOf(*second))
        throw badServerResponse();
    co_return second;
}

} // namespace CommonAuth
