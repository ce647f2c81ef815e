#include "AuthClientSupport.h"
#include "TechnicalText.h"

#include <CommonAuth/APIErrorResponse.h>
#include <CommonAuth/AuthClient.h>
#include <CommonAuth/AuthError.h>
#include <CommonAuth/RefreshTokenRequest.h>
#include <CommonAuth/RefreshTokenResponse.h>
#include <CommonAuth/StaleCredentialCompletion.h>
#include <CommonKit/DecodingError.h>
#include <CommonKit/ErrorAs.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>
#include <CommonKit/URLError.h>
#include <CommonKit/WorkerThread.h>

namespace CommonAuth {

using Outcome = PlatformRefreshOutcome;

namespace {

// The code an error carries; -1 for errors that are not this system's own.
int errorCodeOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CommonKit::Error& own) {
        return own.errorCode();
    } catch (...) {
        return -1;
    }
}

} // namespace

QCoro::Task<HTTPResponse> AuthClient::sendOwnRequest(HTTPRequest request) {
    const auto response = co_await HTTPExchange::send(m_session, std::move(request));
    if (!response)
        throw AuthError::invalidResponse();
    co_return *response;
}

QCoro::Task<> AuthClient::refreshWithToken(QString refreshToken, StoredToken currentToken) {
    QPointer<AuthClient> self(this);
    const bool anonymous = !isPlatformAuth(currentToken.authType);
    const QString path =
        anonymous ? QStringLiteral("anon/auth/refresh") : QStringLiteral("platform-auth/refresh");
    const HTTPRequest request =
        HTTPRequest::json(appendingPath(requireBaseURL(), path), QByteArrayLiteral("POST"),
                          RefreshTokenRequest{refreshToken}.toJson(), m_requestTimeout);
    if (anonymous && m_authenticationPolicy == AuthenticationPolicy::registeredOnly)
        throw AuthError::notLoggedIn();

    const auto response = co_await sendOwnRequest(request);
    ensureAlive(self);
    if (response.statusCode == 401)
        throw PermanentRefreshRejection(response.statusCode);
    if (response.statusCode != 200)
        throw AuthError::serverError(
            response.statusCode,
            APIErrorResponse::extractMessage(response.body, QStringLiteral("Refresh failed")));
    const auto refreshed = decodeJson<RefreshTokenResponse>(response.body, QStringLiteral("refresh reply"));

    StoredToken token = currentToken;
    token.accessToken = refreshed.accessToken;
    token.refreshToken = refreshed.refreshToken;
    token.expiresAt = QDateTime::fromSecsSinceEpoch(refreshed.accessTokenExpiresAt, Qt::UTC);
    token.refreshTokenExpiresAt = QDateTime::fromSecsSinceEpoch(refreshed.refreshTokenExpiresAt, Qt::UTC);
    token.scope = TokenStorage::extractClaims(refreshed.accessToken);
    token.credentialGeneration.reset();

    // The keychain (and, for the platform credential, the credential lock the other program may hold) is
    // reached off the main thread.
    const auto storage = m_tokenStorage;
    if (anonymous) {
        if (m_authenticationPolicy == AuthenticationPolicy::registeredOnly)
            throw AuthError::notLoggedIn();
        co_await CommonKit::onWorkerThread([storage, token] { storage->saveAnonymousToken(token); });
        ensureAlive(self);
    } else {
        if (!currentToken.credentialGeneration)
            throw AuthError::notLoggedIn();
        const auto result = co_await CommonKit::onWorkerThread(
            [storage, token, currentToken] { return storage->replacePlatformToken(token, currentToken); });
        ensureAlive(self);
        switch (result.kind) {
        case PlatformCredentialMutationResult::Kind::applied:
            break;
        case PlatformCredentialMutationResult::Kind::stale:
        case PlatformCredentialMutationResult::Kind::absent:
            throw StaleCredentialCompletion();
        case PlatformCredentialMutationResult::Kind::unavailable:
            throw AuthError::storageError();
        }
    }
    CommonKit::logInfo(QStringLiteral("Token refreshed successfully via ") + path,
                       CommonKit::LogCategory::app());
    if (!anonymous)
        m_diagnostics.record(AuthDiagnosticEventName::refreshSucceeded);
}

QCoro::Task<StoredToken> AuthClient::requiredPlatformToken(PlatformTokenRead read) {
    QPointer<AuthClient> self(this);
    const PlatformTokenReadResult result = read == PlatformTokenRead::fresh
                                               ? co_await readPlatformTokenStateOffMain()
                                               : co_await takePlatformTokenRead();
    ensureAlive(self);
    if (const StoredToken* token = result.token())
        co_return *token;
    if (const auto* failure = result.failure()) {
        m_diagnostics.record(AuthDiagnosticEventName::storageUnavailable, failure->description(),
                             std::nullopt, QStringLiteral("storage_unavailable"));
        throw AuthError::storageError();
    }
    throw AuthError::notLoggedIn();
}

QCoro::Task<QString> AuthClient::currentPlatformAccessToken(StoredToken matching) {
    QPointer<AuthClient> self(this);
    const PlatformTokenReadResult result = co_await readPlatformTokenStateOffMain();
    ensureAlive(self);
    if (result.failure())
        throw AuthError::storageError();
    const StoredToken* stored = result.token();
    // A refresh by the other program keeps generation and user; a new sign-in or a sign-out does not.
    if (!stored || !stored->isValid(now()) || stored->credentialGeneration != matching.credentialGeneration ||
        stored->userId.value_or(QString()) != matching.userId.value_or(QString()))
        throw StaleCredentialCompletion();
    co_return stored->accessToken;
}

QCoro::Task<std::optional<QString>> AuthClient::tokenAfterUnauthorized(QByteArray authorization) {
    if (authorization.isEmpty())
        co_return std::nullopt;
    // What is stored now decides, not what this program carried: the other program may have refreshed the
    // credential, or signed out (and in again) since.
    QPointer<AuthClient> self(this);
    const PlatformTokenReadResult result = co_await readPlatformTokenStateOffMain();
    ensureAlive(self);
    const StoredToken* stored = result.token();
    if (!stored)
        co_return std::nullopt;
    const auto carries = [&authorization](const StoredToken& token) {
        return authorization == "Bearer " + token.accessToken.toUtf8();
    };
    std::optional<QString> token;
    try {
        if (carries(*stored)) {
            m_lastCarriedPlatformCredential = *stored;
            token = co_await refreshPlatformToken(*stored);
        } else if (m_lastCarriedPlatformCredential && carries(*m_lastCarriedPlatformCredential) &&
                   stored->credentialGeneration == m_lastCarriedPlatformCredential->credentialGeneration &&
                   stored->userId == m_lastCarriedPlatformCredential->userId) {
            // The other program refreshed this sign-in's credential meanwhile: its token is taken as it
            // is, refreshed only when it too needs it.
            m_lastCarriedPlatformCredential = *stored;
            if (stored->isValid(now()))
                token = stored->accessToken;
            else
                token = co_await refreshPlatformToken(*stored);
        }
    } catch (...) {
        co_return std::nullopt;
    }
    co_return token;
}

std::pair<QString, std::optional<int>>
AuthClient::transientRefreshDiagnostic(const std::exception_ptr& error) {
    if (const auto authError = CommonKit::errorAs<AuthError>(error)) {
        if (authError->kind() == AuthError::Kind::serverError)
            return {QStringLiteral("server_rejection"), authError->statusCode()};
        if (authError->kind() == AuthError::Kind::invalidResponse)
            return {QStringLiteral("invalid_response"), std::nullopt};
    }
    if (CommonKit::errorAs<CommonKit::URLError>(error))
        return {QStringLiteral("transport"), std::nullopt};
    if (CommonKit::errorAs<CommonKit::DecodingError>(error))
        return {QStringLiteral("decoding"), std::nullopt};
    return {QStringLiteral("other"), std::nullopt};
}

QCoro::Task<AuthClient::RefreshAttempt> AuthClient::performPlatformRefresh(StoredToken token) {
    m_diagnostics.record(AuthDiagnosticEventName::refreshAttempted);
    try {
        co_await refreshWithToken(*token.refreshToken, token);
    } catch (...) {
        co_return RefreshAttempt{std::current_exception()};
    }
    co_return RefreshAttempt{};
}

QCoro::Task<QString> AuthClient::refreshAfterUnauthorized() {
    QPointer<AuthClient> self(this);
    const StoredToken token = co_await requiredPlatformToken(PlatformTokenRead::fresh);
    ensureAlive(self);
    co_return co_await refreshPlatformToken(token);
}

QCoro::Task<QString> AuthClient::refreshPlatformToken(StoredToken token) {
    QPointer<AuthClient> self(this);
    if (!token.isRefreshTokenValid(now())) {
        const Outcome outcome = co_await handleExpiredRefreshToken(token);
        ensureAlive(self);
        if (outcome.kind == Outcome::Kind::storageUnavailable)
            throw AuthError::storageError();
        if (outcome.kind == Outcome::Kind::stale)
            co_return co_await currentPlatformAccessToken(token);
        throw AuthError::tokenExpired();
    }

    if (m_refreshCoordinator.isActive())
        CommonKit::logDebug(QStringLiteral("Waiting for the platform token refresh in progress"),
                            CommonKit::LogCategory::app());
    const RefreshCoordinator::Action action = co_await m_refreshCoordinator.requestRefresh();
    ensureAlive(self);
    if (action == RefreshCoordinator::Action::joined)
        co_return co_await currentPlatformAccessToken(token);

    const std::exception_ptr failure = (co_await performPlatformRefresh(token)).failure;
    ensureAlive(self);
    if (!failure) {
        m_refreshCoordinator.complete();
        co_return co_await currentPlatformAccessToken(token);
    }
    if (const auto rejection = CommonKit::errorAs<PermanentRefreshRejection>(failure)) {
        const Outcome outcome = co_await resolvePermanentRefreshRejection(token, rejection->statusCode());
        ensureAlive(self);
        if (outcome.kind == Outcome::Kind::permanentFailure)
            throw AuthError::tokenExpired();
        if (outcome.kind == Outcome::Kind::storageUnavailable)
            throw AuthError::storageError();
        co_return co_await currentPlatformAccessToken(token);
    }
    if (CommonKit::errorAs<StaleCredentialCompletion>(failure)) {
        m_refreshCoordinator.complete();
        co_return co_await currentPlatformAccessToken(token);
    }
    m_refreshCoordinator.complete(failure);
    const auto [reason, status] = transientRefreshDiagnostic(failure);
    m_diagnostics.record(AuthDiagnosticEventName::refreshTransientFailure, reason, status);
    std::rethrow_exception(failure);
}

QCoro::Task<PlatformRefreshOutcome> AuthClient::refreshPlatformTokenIfNeeded() {
    QPointer<AuthClient> self(this);
    if (m_refreshCoordinator.isActive()) {
        co_await m_refreshCoordinator.waitIfActive();
        co_return Outcome::of(Outcome::Kind::coalesced);
    }
    const QDateTime checkedAt = now();
    if (m_lastPlatformRefreshAttempt.isValid() &&
        m_lastPlatformRefreshAttempt.secsTo(checkedAt) <= proactiveRefreshSpacingSeconds)
        co_return Outcome::of(Outcome::Kind::notNeeded);

    const PlatformTokenReadResult result = co_await readPlatformTokenStateOffMain();
    if (!self)
        co_return Outcome::of(Outcome::Kind::transientFailure);
    if (const auto* failure = result.failure()) {
        m_diagnostics.record(AuthDiagnosticEventName::storageUnavailable, failure->description(),
                             std::nullopt, QStringLiteral("storage_unavailable"));
        co_return Outcome::storageUnavailable(*failure);
    }
    if (result.isAbsent()) {
        m_diagnostics.record(AuthDiagnosticEventName::tokenAbsent, std::nullopt, std::nullopt,
                             QStringLiteral("confirmed_absent"));
        co_return Outcome::of(Outcome::Kind::noTokenConfirmed);
    }
    const StoredToken token = *result.token();
    if (token.isValid(checkedAt) && !token.isExpiringSoon(checkedAt))
        co_return Outcome::of(Outcome::Kind::notNeeded);

    m_lastPlatformRefreshAttempt = checkedAt;
    if (!token.credentialGeneration)
        co_return Outcome::of(Outcome::Kind::transientFailure);
    if (!token.isRefreshTokenValid(checkedAt))
        co_return co_await handleExpiredRefreshToken(token);

    RefreshCoordinator::Action action = RefreshCoordinator::Action::joined;
    try {
        action = co_await m_refreshCoordinator.requestRefresh();
    } catch (...) {
    }
    if (!self || action == RefreshCoordinator::Action::joined)
        co_return Outcome::of(Outcome::Kind::coalesced);

    const std::exception_ptr failure = (co_await performPlatformRefresh(token)).failure;
    if (!self)
        co_return Outcome::of(Outcome::Kind::transientFailure);
    if (!failure) {
        m_refreshCoordinator.complete();
        CommonKit::logInfo(QStringLiteral("Proactive platform token refresh succeeded"),
                           CommonKit::LogCategory::app());
        co_return Outcome::of(Outcome::Kind::refreshed);
    }
    if (const auto rejection = CommonKit::errorAs<PermanentRefreshRejection>(failure))
        co_return co_await resolvePermanentRefreshRejection(token, rejection->statusCode());
    if (CommonKit::errorAs<StaleCredentialCompletion>(failure)) {
        m_refreshCoordinator.complete();
        co_return Outcome::of(Outcome::Kind::stale);
    }
    m_refreshCoordinator.complete(failure);
    CommonKit::logInfo(
        QStringLiteral("Proactive platform token refresh failed errorCode=%1").arg(errorCodeOf(failure)),
        authClientCategory());
    const auto [reason, status] = transientRefreshDiagnostic(failure);
    m_diagnostics.record(AuthDiagnosticEventName::refreshTransientFailure, reason, status);
    co_return Outcome::of(Outcome::Kind::transientFailure);
}

void AuthClient::startPeriodicRefresh(TickAction onTick, std::chrono::milliseconds interval) {
    stopPeriodicRefresh();
    QPointer<AuthClient> self(this);
    m_periodicRefreshTask = CommonKit::launch(
        this, [self, onTick, interval](CommonKit::CancellationToken token) -> QCoro::Task<> {
            while (!token.isCancelled()) {
                if (self)
                    co_await self->refreshPlatformTokenIfNeeded();
                if (onTick && !token.isCancelled()) {
                    try {
                        co_await onTick();
                    } catch (...) {
                        // One failed tick ends neither the refresh nor the ticks to come.
                        CommonKit::logWarning(QStringLiteral("Periodic refresh tick failed: ") +
                                                  technicalText(std::current_exception()),
                                              authClientCategory());
                    }
                }
                co_await CommonKit::sleepFor(interval, token);
            }
        });
    CommonKit::logInfo(QStringLiteral("Periodic platform token refresh started (60s interval)"),
                       CommonKit::LogCategory::app());
}

void AuthClient::stopPeriodicRefresh() {
    if (!m_periodicRefreshTask)
        return;
    m_periodicRefreshTask->cancel();
    m_periodicRefreshTask.reset();
    CommonKit::logInfo(QStringLiteral("Periodic platform token refresh stopped"),
                       CommonKit::LogCategory::app());
}

bool AuthClient::isPeriodicRefreshRunning() const {
    return m_periodicRefreshTask && !m_periodicRefreshTask->isFinished();
}

} // namespace CommonAuth
