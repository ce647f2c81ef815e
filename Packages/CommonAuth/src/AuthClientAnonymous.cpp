#include "AuthClientSupport.h"
#include "TechnicalText.h"

#include <CommonAuth/APIErrorResponse.h>
#include <CommonAuth/AuthClient.h>
#include <CommonAuth/AuthError.h>
#include <CommonAuth/DeviceFingerprint.h>
#include <CommonAuth/DeviceInfoProvider.h>
#include <CommonAuth/TokenRequest.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/WorkerThread.h>

#include <limits>

namespace CommonAuth {
namespace {

// Sets the flag while an operation runs and clears it on every way out, unless the client has gone.
class AuthenticatingScope {
public:
    AuthenticatingScope(QPointer<AuthClient> client, std::function<void(bool)> set)
        : m_client(std::move(client))
        , m_set(std::move(set)) {
        m_set(true);
    }
    AuthenticatingScope(const AuthenticatingScope&) = delete;
    AuthenticatingScope& operator=(const AuthenticatingScope&) = delete;
    ~AuthenticatingScope() {
        if (m_client)
            m_set(false);
    }

private:
    QPointer<AuthClient> m_client;
    std::function<void(bool)> m_set;
};

template <typename T>
T decodeReply(const QByteArray& body, const QString& what) {
    try {
        return decodeJson<T>(body, what);
    } catch (...) {
        throw AuthError::decodingError(std::current_exception());
    }
}

} // namespace

QCoro::Task<QString> AuthClient::getAnonymousToken() {
    QPointer<AuthClient> self(this);
    if (m_authenticationPolicy == AuthenticationPolicy::registeredOnly)
        throw AuthError::notLoggedIn();
    const auto storage = m_tokenStorage;
    const auto stored =
        co_await CommonKit::onWorkerThread([storage] { return storage->getAnonymousToken(); });
    ensureAlive(self);
    if (stored && stored->isValid(now()) && !stored->isExpiringSoon(now()))
        co_return stored->accessToken;
    if (stored && stored->isRefreshTokenValid(now())) {
        std::exception_ptr failure;
        try {
            co_await refreshWithToken(*stored->refreshToken, *stored);
        } catch (...) {
            failure = std::current_exception();
        }
        ensureAlive(self);
        if (!failure) {
            const auto refreshed =
                co_await CommonKit::onWorkerThread([storage] { return storage->getAnonymousToken(); });
            ensureAlive(self);
            if (refreshed)
                co_return refreshed->accessToken;
        } else {
            CommonKit::logInfo(QStringLiteral("Anon refresh failed, falling back to PoW: ") +
                                   technicalText(failure),
                               CommonKit::LogCategory::app());
        }
    }
    const AuthResult result = co_await authenticate();
    co_return result.accessToken;
}

QCoro::Task<AuthResult> AuthClient::authenticate() {
    QPointer<AuthClient> self(this);
    if (m_authenticationPolicy == AuthenticationPolicy::registeredOnly)
        throw AuthError::notLoggedIn();
    requireBaseURL();
    const auto storage = m_tokenStorage;
    const auto stored =
        co_await CommonKit::onWorkerThread([storage] { return storage->getAnonymousToken(); });
    ensureAlive(self);
    if (stored && stored->isValid(now())) {
        setIsAuthenticated(true);
        co_return AuthResult{stored->accessToken,
                             stored->deviceId,
                             stored->userId.value_or(QString()),
                             stored->expiresAt,
                             false,
                             false};
    }

    const AuthenticatingScope authenticating(self, [this](bool value) { setIsAuthenticating(value); });
    const auto [installId, userId] = co_await CommonKit::onWorkerThread(
        [storage] { return std::pair(storage->getOrCreateInstallId(), storage->getUserId()); });
    ensureAlive(self);
    const std::optional<QString> deviceId = stored ? std::optional<QString>(stored->deviceId) : std::nullopt;
    const QString fingerprint = DeviceFingerprint::generate();
    const DeviceInfoPayload deviceInfo = DeviceInfoProvider::getDeviceInfo();

    const ChallengeResponse challenge = co_await fetchChallenge();
    ensureAlive(self);
    if (m_authenticationPolicy == AuthenticationPolicy::registeredOnly)
        throw AuthError::notLoggedIn();
    // Beyond 64 digits no digest qualifies, so any larger difficulty runs until the time-out.
    const int difficulty = int(std::min<qint64>(challenge.difficulty, std::numeric_limits<int>::max()));
    const QString nonce = co_await m_powSolver.solve(challenge.challenge, difficulty);
    ensureAlive(self);
    const TokenResponse response = co_await requestToken(challenge.challenge, nonce, installId, deviceId,
                                                         userId, fingerprint, deviceInfo);
    ensureAlive(self);
    if (m_authenticationPolicy == AuthenticationPolicy::registeredOnly)
        throw AuthError::notLoggedIn();
    co_await CommonKit::onWorkerThread([storage, response, fingerprint, installId] {
        storage->saveToken(response, fingerprint, installId);
    });
    ensureAlive(self);
    setIsAuthenticated(true);
    CommonKit::logInfo(
        QStringLiteral("Authentication successful isNewDevice=") +
            (response.session.isNewDevice.value_or(false) ? QStringLiteral("true") : QStringLiteral("false")),
        authClientCategory());
    co_return AuthResult::from(response);
}

QCoro::Task<ChallengeResponse> AuthClient::fetchChallenge() {
    QPointer<AuthClient> self(this);
    const HTTPRequest request =
        HTTPRequest::make(appendingPath(requireBaseURL(), QStringLiteral("anon/auth/challenge")),
                          QByteArrayLiteral("GET"), m_requestTimeout);
    if (m_authenticationPolicy == AuthenticationPolicy::registeredOnly)
        throw AuthError::notLoggedIn();
    const auto response = co_await sendOwnRequest(request);
    ensureAlive(self);
    if (response.statusCode != 200)
        throw AuthError::serverError(
            response.statusCode, APIErrorResponse::extractMessage(response.body, QStringLiteral("Unknown")));
    co_return decodeReply<ChallengeResponse>(response.body, QStringLiteral("challenge"));
}

QCoro::Task<TokenResponse> AuthClient::requestToken(QString challenge, QString nonce, QString installId,
                                                    std::optional<QString> deviceId,
                                                    std::optional<QString> userId, QString fingerprint,
                                                    DeviceInfoPayload deviceInfo) {
    QPointer<AuthClient> self(this);
    TokenRequest body;
    body.challenge = challenge;
    body.nonce = nonce;
    body.installId = installId;
    body.deviceId = deviceId;
    body.deviceFingerprint = fingerprint;
    body.userId = userId;
    body.deviceType = DeviceInfoProvider::deviceType();
    body.identifierForVendor = deviceInfo.identifierForVendor;
    body.deviceModel = deviceInfo.deviceModel;
    body.osVersion = deviceInfo.osVersion();
    body.appVersion = deviceInfo.appVersion;
    body.packageName = deviceInfo.packageName;
    const HTTPRequest request =
        HTTPRequest::json(appendingPath(requireBaseURL(), QStringLiteral("anon/auth/token")),
                          QByteArrayLiteral("POST"), body.toJson(), m_requestTimeout);
    if (m_authenticationPolicy == AuthenticationPolicy::registeredOnly)
        throw AuthError::notLoggedIn();
    const auto response = co_await sendOwnRequest(request);
    ensureAlive(self);
    switch (response.statusCode) {
    case 403:
        throw AuthError::deviceBlocked(
            APIErrorResponse::extractMessage(response.body, QStringLiteral("Device blocked")));
    case 400:
        throw AuthError::powFailed(
            APIErrorResponse::extractMessage(response.body, QStringLiteral("PoW verification failed")));
    case 200:
        co_return decodeReply<TokenResponse>(response.body, QStringLiteral("token reply"));
    default:
        throw AuthError::serverError(
            response.statusCode, APIErrorResponse::extractMessage(response.body, QStringLiteral("Unknown")));
    }
}

QCoro::Task<> AuthClient::refreshToken() {
    QPointer<AuthClient> self(this);
    if (m_authenticationPolicy == AuthenticationPolicy::registeredOnly) {
        const StoredToken token = co_await requiredPlatformToken(PlatformTokenRead::fresh);
        ensureAlive(self);
        co_await refreshPlatformToken(token);
        co_return;
    }
    const auto storage = m_tokenStorage;
    const auto stored =
        co_await CommonKit::onWorkerThread([storage] { return storage->getAnonymousToken(); });
    ensureAlive(self);
    if (stored && stored->isRefreshTokenValid(now())) {
        bool refreshed = true;
        try {
            co_await refreshWithToken(*stored->refreshToken, *stored);
        } catch (...) {
            refreshed = false;
        }
        ensureAlive(self);
        if (refreshed)
            co_return;
        CommonKit::logInfo(QStringLiteral("Refresh token failed, falling back to full authentication"),
                           CommonKit::LogCategory::app());
    }
    co_await CommonKit::onWorkerThread([storage] { storage->clearAnonymousToken(); });
    ensureAlive(self);
    setIsAuthenticated(false);
    co_await authenticate();
}

QCoro::Task<DeviceStatus> AuthClient::fetchDeviceStatus() {
    QPointer<AuthClient> self(this);
    if (m_authenticationPolicy != AuthenticationPolicy::anonymousAllowed)
        throw AuthError::notLoggedIn();
    const QUrl base = requireBaseURL();
    const QString token = co_await getAnonymousToken();
    ensureAlive(self);
    HTTPRequest request = HTTPRequest::make(appendingPath(base, QStringLiteral("anon/auth/status")),
                                            QByteArrayLiteral("GET"), m_requestTimeout);
    request.setBearerToken(token);
    if (m_authenticationPolicy == AuthenticationPolicy::registeredOnly)
        throw AuthError::notLoggedIn();
    const auto response = co_await sendOwnRequest(request);
    ensureAlive(self);
    switch (response.statusCode) {
    case 403:
        throw AuthError::deviceBlocked(
            APIErrorResponse::extractMessage(response.body, QStringLiteral("Unknown")));
    case 401:
        throw AuthError::tokenExpired();
    case 200:
        break;
    default:
        throw AuthError::serverError(
            response.statusCode, APIErrorResponse::extractMessage(response.body, QStringLiteral("Unknown")));
    }
    const DeviceStatus status = decodeJson<DeviceStatus>(response.body, QStringLiteral("device status"));
    m_deviceStatus = status;
    Q_EMIT deviceStatusChanged();
    co_return status;
}

} // namespace CommonAuth
