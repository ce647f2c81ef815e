#include "AuthClientSupport.h"
#include "TechnicalText.h"

#include <CommonAuth/AuthClient.h>
#include <CommonAuth/AuthError.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/WorkerThread.h>

#include <utility>

namespace CommonAuth {

using Outcome = PlatformRefreshOutcome;
using Mutation = PlatformCredentialMutationResult;

namespace {

// The outcome of clearing a lost credential.
Outcome outcomeOfClear(const Mutation& result, const AuthLossEvidence& evidence) {
    switch (result.kind) {
    case Mutation::Kind::applied:
        return Outcome::permanentFailure(evidence);
    case Mutation::Kind::stale:
    case Mutation::Kind::absent:
        return Outcome::of(Outcome::Kind::stale);
    case Mutation::Kind::unavailable:
        break;
    }
    return Outcome::storageUnavailable(result.failure.value_or(PlatformTokenStorageFailure{}));
}

bool isPlatformUsable(const PlatformTokenReadResult& result, const QDateTime& now) {
    const StoredToken* token = result.token();
    if (!token)
        return false;
    return token->expiresAt > now || (token->refreshTokenExpiresAt && *token->refreshTokenExpiresAt > now);
}

} // namespace

void AuthClient::setPermanentPlatformAuthLossHandler(PermanentAuthLossHandler handler) {
    m_permanentPlatformAuthLossHandler = std::move(handler);
}

QCoro::Task<PlatformCredentialMutationResult> AuthClient::clearPlatformCredential(StoredToken token,
                                                                                  AuthLossReason reason) {
    QPointer<AuthClient> self(this);
    const QString reasonText = authLossReasonRawValue(reason);
    m_diagnostics.record(AuthDiagnosticEventName::credentialClearRequested, reasonText);
    // Under the credential lock, which the other program may hold: off the main thread.
    const auto storage = m_tokenStorage;
    const Mutation result =
        co_await CommonKit::onWorkerThread([storage, token] { return storage->clearPlatformToken(token); });
    ensureAlive(self);
    switch (result.kind) {
    case Mutation::Kind::applied:
        m_diagnostics.record(AuthDiagnosticEventName::credentialCleared, reasonText, std::nullopt,
                             QStringLiteral("applied"));
        break;
    case Mutation::Kind::stale:
        m_diagnostics.record(AuthDiagnosticEventName::credentialClearRejected, std::nullopt, std::nullopt,
                             QStringLiteral("stale"));
        break;
    case Mutation::Kind::absent:
        m_diagnostics.record(AuthDiagnosticEventName::credentialClearRejected, std::nullopt, std::nullopt,
                             QStringLiteral("absent"));
        break;
    case Mutation::Kind::unavailable:
        m_diagnostics.record(AuthDiagnosticEventName::credentialClearRejected, std::nullopt, std::nullopt,
                             QStringLiteral("storage_unavailable"));
        break;
    }
    co_return result;
}

QCoro::Task<PlatformRefreshOutcome> AuthClient::handleExpiredRefreshToken(StoredToken token) {
    if (!token.credentialGeneration)
        co_return Outcome::of(Outcome::Kind::transientFailure);
    const AuthLossEvidence evidence{AuthLossReason::refreshTokenExpired, *token.credentialGeneration};
    m_diagnostics.record(AuthDiagnosticEventName::refreshPermanentFailure,
                         authLossReasonRawValue(AuthLossReason::refreshTokenExpired));
    QPointer<AuthClient> self(this);
    const Mutation cleared = co_await clearPlatformCredential(token, AuthLossReason::refreshTokenExpired);
    ensureAlive(self);
    const Outcome outcome = outcomeOfClear(cleared, evidence);
    co_await reportPermanentAuthLoss(outcome);
    co_return outcome;
}

QCoro::Task<PlatformRefreshOutcome> AuthClient::resolvePermanentRefreshRejection(StoredToken token,
                                                                                 int statusCode) {
    Outcome outcome = Outcome::of(Outcome::Kind::transientFailure);
    if (token.credentialGeneration) {
        const AuthLossEvidence evidence{AuthLossReason::refreshRejected401, *token.credentialGeneration};
        m_diagnostics.record(AuthDiagnosticEventName::refreshPermanentFailure,
                             authLossReasonRawValue(AuthLossReason::refreshRejected401), statusCode);
        QPointer<AuthClient> self(this);
        const Mutation cleared = co_await clearPlatformCredential(token, AuthLossReason::refreshRejected401);
        ensureAlive(self);
        outcome = outcomeOfClear(cleared, evidence);
    }
    // Release the callers waiting on this refresh before the handler runs, so it never blocks them.
    switch (outcome.kind) {
    case Outcome::Kind::storageUnavailable:
        m_refreshCoordinator.complete(std::make_exception_ptr(AuthError::storageError()));
        break;
    case Outcome::Kind::stale:
        m_refreshCoordinator.complete();
        break;
    default:
        m_refreshCoordinator.complete(std::make_exception_ptr(AuthError::tokenExpired()));
        break;
    }
    if (outcome.kind == Outcome::Kind::permanentFailure)
        co_await reportPermanentAuthLoss(outcome);
    co_return outcome;
}

QCoro::Task<> AuthClient::reportPermanentAuthLoss(PlatformRefreshOutcome outcome) {
    if (outcome.kind != Outcome::Kind::permanentFailure || !outcome.evidence ||
        !m_permanentPlatformAuthLossHandler)
        co_return;
    // A copy: the handler may replace itself while it runs.
    const PermanentAuthLossHandler handler = m_permanentPlatformAuthLossHandler;
    try {
        co_await handler(*outcome.evidence);
    } catch (...) {
        // The loss stands whatever the program made of it; the refresh still reports it.
        CommonKit::logWarning(QStringLiteral("Permanent auth loss handler failed: ") +
                                  technicalText(std::current_exception()),
                              authCategory());
    }
}

QCoro::Task<QUuid> AuthClient::injectExternalAuth(TokenResponse::TokenInfo tokens, QString userId,
                                                  QString fingerprint, AuthType authType) {
    QPointer<AuthClient> self(this);
    // The reads and the write reach the keychain, and the write waits for the credential lock, which the
    // other program may hold: off the main thread.
    const QUuid generation = co_await CommonKit::onWorkerThread(
        [storage = m_tokenStorage, policy = m_authenticationPolicy, tokens, userId, fingerprint, authType] {
            const LoginDeviceIdentity identity = loginDeviceIdentity(*storage, policy);
            const QString deviceId = identity.deviceId.value_or(identity.installId);
            return storage->saveExternalAuthToken(tokens, deviceId, userId, identity.installId, fingerprint,
                                                  authType);
        });
    ensureAlive(self);
    setIsAuthenticated(true);
    m_diagnostics.record(AuthDiagnosticEventName::loginSucceeded);
    co_return generation;
}

bool AuthClient::logoutPlatform() {
    const bool cleared = m_tokenStorage->clearPlatformToken();
    recordPlatformLogout(cleared);
    return cleared;
}

QCoro::Task<bool> AuthClient::logoutPlatformOffMain() {
    QPointer<AuthClient> self(this);
    const auto storage = m_tokenStorage;
    const bool cleared =
        co_await CommonKit::onWorkerThread([storage] { return storage->clearPlatformToken(); });
    ensureAlive(self);
    recordPlatformLogout(cleared);
    co_return cleared;
}

void AuthClient::recordPlatformLogout(bool cleared) {
    if (cleared) {
        m_diagnostics.record(AuthDiagnosticEventName::explicitLogout);
        CommonKit::logInfo(QStringLiteral("Platform token cleared"), CommonKit::LogCategory::app());
    }
}

void AuthClient::logout() {
    m_tokenStorage->clearAnonymousToken();
    m_tokenStorage->clearPlatformToken();
    setIsAuthenticated(false);
    m_deviceStatus.reset();
    Q_EMIT deviceStatusChanged();
    CommonKit::logInfo(QStringLiteral("Full logout - all tokens cleared"), CommonKit::LogCategory::app());
}

std::optional<QString> AuthClient::userId() {
    if (m_authenticationPolicy == AuthenticationPolicy::anonymousAllowed)
        return m_tokenStorage->getUserId();
    const PlatformTokenReadResult result = m_tokenStorage->readPlatformToken();
    return result.token() ? result.token()->userId : std::nullopt;
}

std::optional<QString> AuthClient::storedDeviceId() {
    if (m_authenticationPolicy == AuthenticationPolicy::anonymousAllowed)
        return m_tokenStorage->getDeviceId();
    const PlatformTokenReadResult result = m_tokenStorage->readPlatformToken();
    return result.token() ? std::optional<QString>(result.token()->deviceId) : std::nullopt;
}

std::optional<QStringList> AuthClient::tokenScope() {
    const PlatformTokenReadResult result = m_tokenStorage->readPlatformToken();
    if (m_authenticationPolicy == AuthenticationPolicy::registeredOnly)
        return result.token() ? result.token()->scope : std::nullopt;
    if (result.token() && result.token()->scope)
        return result.token()->scope;
    const auto anonymous = m_tokenStorage->getAnonymousToken();
    return anonymous ? anonymous->scope : std::nullopt;
}

QString AuthClient::getOrCreateInstallId() {
    return m_tokenStorage->getOrCreateInstallId();
}

bool AuthClient::isPlatformAuthenticated() {
    return isPlatformUsable(m_tokenStorage->readPlatformToken(), now());
}

QCoro::Task<bool> AuthClient::isPlatformAuthenticatedOffMain() {
    const QDateTime checkedAt = now();
    const auto storage = m_tokenStorage;
    co_return co_await CommonKit::onWorkerThread(
        [storage, checkedAt] { return isPlatformUsable(storage->readPlatformToken(), checkedAt); });
}

QCoro::Task<PlatformTokenReadResult> AuthClient::readPlatformTokenStateOffMain() {
    const auto storage = m_tokenStorage;
    co_return co_await CommonKit::onWorkerThread([storage] { return storage->readPlatformToken(); });
}

bool AuthClient::isYoung(const std::optional<PlatformTokenReadAhead>& read) const {
    if (!read)
        return false;
    const qint64 age = read->startedAt.msecsTo(now());
    return age >= 0 && std::chrono::milliseconds(age) < platformTokenReadAheadLifetime;
}

void AuthClient::readPlatformTokenAhead() {
    if (isYoung(m_platformTokenReadAhead))
        return;
    // Started now, on the pool of blocking work; whoever asks next awaits its answer.
    m_platformTokenReadAhead = PlatformTokenReadAhead{
        QtConcurrent::run(&CommonKit::blockingWorkPool(),
                          [storage = m_tokenStorage] { return storage->readPlatformToken(); }),
        now()};
}

QCoro::Task<PlatformTokenReadResult> AuthClient::takePlatformTokenRead() {
    const std::optional<PlatformTokenReadAhead> ahead = std::exchange(m_platformTokenReadAhead, std::nullopt);
    if (isYoung(ahead))
        co_return co_await ahead->result;
    co_return co_await readPlatformTokenStateOffMain();
}

} // namespace CommonAuth
