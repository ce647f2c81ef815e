#pragma once

#include <CommonAuth/AuthDiagnostics.h>
#include <CommonAuth/AuthEnvironment.h>
#include <CommonAuth/AuthLossEvidence.h>
#include <CommonAuth/AuthResult.h>
#include <CommonAuth/AuthType.h>
#include <CommonAuth/ChallengeResponse.h>
#include <CommonAuth/DeviceInfoPayload.h>
#include <CommonAuth/DeviceStatus.h>
#include <CommonAuth/HTTPExchange.h>
#include <CommonAuth/PlatformRefreshOutcome.h>
#include <CommonAuth/PlatformTokenReadResult.h>
#include <CommonAuth/PowSolver.h>
#include <CommonAuth/RefreshCoordinator.h>
#include <CommonAuth/TokenResponse.h>
#include <CommonAuth/TokenStorage.h>
#include <CommonKit/TaskLauncher.h>
#include <CommonSettings/KeychainManager.h>

#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace CommonAuth {

// The one object through which a program obtains bearer tokens for the hosted services. It holds the
// service address and the authentication policy, owns the token storage, refreshes the account
// ("platform") credential before it expires and after an unauthorised reply (one exchange per process at a
// time, compare-and-swap across both programs), signs the device in anonymously by proof of work when the
// policy allows it, and stores the credential of an e-mail sign-in. Lives on the main thread; its
// operations are coroutines that suspend on the network and never resume into a deleted client.
class AuthClient : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY isAuthenticatedChanged)
    Q_PROPERTY(bool isAuthenticating READ isAuthenticating NOTIFY isAuthenticatingChanged)

public:
    enum class AuthenticationPolicy {
        anonymousAllowed, // tokens come from the anonymous device credential
        registeredOnly,   // tokens come only from the account credential; anonymous operations refuse
    };

    // Returns an address while it applies (international routing, say) and nothing otherwise.
    using BaseURLProvider = std::function<std::optional<QUrl>()>;
    using PermanentAuthLossHandler = std::function<QCoro::Task<>(AuthLossEvidence)>;
    using TickAction = std::function<QCoro::Task<>()>;
    using Clock = std::function<QDateTime()>;

    // What a program configures at start-up (both programs: production, the shared keychain, the lock
    // file beside the shared store, their role, registeredOnly).
    struct Configuration {
        AuthEnvironment environment;
        std::optional<CommonSettings::KeychainManager> keychain;
        std::optional<QString> platformCredentialLockPath;
        // "mac_main_app" or "mac_helper": names this process in the incident journal.
        std::optional<QString> diagnosticsProcessRole;
        std::optional<AuthenticationPolicy> authenticationPolicy;
    };

    struct LoginDeviceIdentity {
        QString installId;
        std::optional<QString> deviceId;
    };

    static constexpr std::chrono::milliseconds requestTimeout{60'000};
    static constexpr std::chrono::milliseconds periodicRefreshInterval{60'000};
    static constexpr qint64 proactiveRefreshSpacingSeconds = 300;

    // Created on first use on the main thread: the process keychain, no lock file, a 30 s solver.
    static AuthClient& shared();

    AuthClient(std::shared_ptr<TokenStorage> tokenStorage, PowSolver powSolver,
               QNetworkAccessManager& session, AuthDiagnostics& diagnostics = AuthDiagnostics::shared(),
               QObject* parent = nullptr);
    ~AuthClient() override;

    // Configuration and state.
    void configure(const Configuration& configuration);
    // A fixed address instead of the environment's.
    void configure(const QUrl& baseURL);
    AuthenticationPolicy authenticationPolicy() const { return m_authenticationPolicy; }
    void setAuthenticationPolicy(AuthenticationPolicy policy);
    std::optional<AuthEnvironment> environment() const { return m_environment; }
    std::optional<QUrl> customBaseURL() const { return m_customBaseURL; }
    void setCustomBaseURLProvider(BaseURLProvider provider);
    // The provider's address, else the fixed one, else the environment's; nothing before configuration.
    std::optional<QUrl> baseURL() const;
    bool isAuthenticated() const { return m_isAuthenticated; }
    bool isAuthenticating() const { return m_isAuthenticating; }
    std::optional<DeviceStatus> deviceStatus() const { return m_deviceStatus; }
    std::shared_ptr<TokenStorage> tokenStorage() const { return m_tokenStorage; }
    PlatformTokenReadResult readPlatformTokenState() const { return m_tokenStorage->readPlatformToken(); }
    // The identity an e-mail sign-in sends. Under registeredOnly an unreadable keychain throws
    // AuthError::storageError rather than inventing a new installation identifier.
    LoginDeviceIdentity loginDeviceIdentity();
    // The same with the keychain reached off the main thread.
    QCoro::Task<LoginDeviceIdentity> loginDeviceIdentityOffMain();

    // Tokens.
    // The token every service client uses: the platform token under registeredOnly, else the anonymous one.
    QCoro::Task<QString> getValidToken();
    // The platform access token, refreshed first when it expires within five minutes.
    QCoro::Task<QString> getPlatformToken();
    // Sends a request that carries its "Authorization" header; a 401 to the current platform token is
    // answered by one refresh and one resend. Transport failures throw CommonKit::URLError; an answer that
    // is not HTTP throws AuthError::networkError. `cancel` aborts either send as a cancellation.
    QCoro::Task<HTTPResponse> retryingDataOnUnauthorized(HTTPRequest request, QNetworkAccessManager& session,
                                                         CommonKit::CancellationToken cancel = {});
    // The same for a streamed answer: the reply comes back once its status arrived, its body unread.
    QCoro::Task<ReplyPointer> retryingBytesOnUnauthorized(HTTPRequest request, QNetworkAccessManager& session,
                                                          CommonKit::CancellationToken cancel = {});

    // Anonymous device credential (anonymousAllowed only; registeredOnly refuses with notLoggedIn).
    QCoro::Task<AuthResult> authenticate();
    QCoro::Task<QString> getAnonymousToken();
    // Refreshes whichever credential the policy uses.
    QCoro::Task<> refreshToken();
    QCoro::Task<DeviceStatus> fetchDeviceStatus();

    // Refresh of the platform credential.
    QCoro::Task<QString> refreshAfterUnauthorized();
    // Never throws.
    QCoro::Task<PlatformRefreshOutcome> refreshPlatformTokenIfNeeded();
    // Checks at once, then `interval` after each check finished, until stopped; `onTick` runs after each.
    void startPeriodicRefresh(TickAction onTick = {},
                              std::chrono::milliseconds interval = periodicRefreshInterval);
    void stopPeriodicRefresh();
    bool isPeriodicRefreshRunning() const;

    // Loss, sign-in and sign-out of the platform credential.
    void setPermanentPlatformAuthLossHandler(PermanentAuthLossHandler handler);
    // Stores the token pair of a completed sign-in as a new credential and returns its generation.
    QCoro::Task<QUuid> injectExternalAuth(TokenResponse::TokenInfo tokens, QString userId,
                                          QString fingerprint, AuthType authType);
    // Removes the platform credential only; true when it is gone.
    bool logoutPlatform();
    // The same with the keychain and the credential lock reached off the main thread.
    QCoro::Task<bool> logoutPlatformOffMain();
    // Removes both credentials and resets the published state.
    void logout();
    std::optional<QString> userId();
    std::optional<QString> storedDeviceId();
    std::optional<QStringList> tokenScope();
    QString getOrCreateInstallId();
    // A platform credential is stored and either its access token or its refresh token is still valid.
    bool isPlatformAuthenticated();
    // The same reads on a worker thread, so a slow keychain or a held lock never blocks the interface.
    QCoro::Task<bool> isPlatformAuthenticatedOffMain();
    QCoro::Task<PlatformTokenReadResult> readPlatformTokenStateOffMain();
    // Starts reading the stored platform credential for a getPlatformToken() that is about to follow (a
    // dictation's refinement, once its recording stops): the keychain answers through its own thread and
    // the Secret Service, which takes tens of milliseconds on a busy desktop. The next platform token asked
    // for within platformTokenReadAheadLifetime comes from this read, judged for expiry when it is asked
    // for; a later one reads again. A read still ahead is kept, not repeated.
    void readPlatformTokenAhead();
    static constexpr std::chrono::seconds platformTokenReadAheadLifetime{10};

    // For tests: the clock every expiry test reads, and the time-out of the client's own requests.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }

Q_SIGNALS:
    void isAuthenticatedChanged();
    void isAuthenticatingChanged();
    void deviceStatusChanged();
    void authenticationPolicyChanged();
    // The environment, the fixed address or the provider changed.
    void baseURLChanged();

private:
    class PermanentRefreshRejection;

    QDateTime now() const;
    void setIsAuthenticated(bool value);
    void setIsAuthenticating(bool value);
    QUrl requireBaseURL() const;
    std::shared_ptr<TokenStorage> makeTokenStorage(const CommonSettings::KeychainManager& keychain,
                                                   const std::optional<QString>& lockPath) const;

    // Anonymous.
    QCoro::Task<ChallengeResponse> fetchChallenge();
    QCoro::Task<TokenResponse> requestToken(QString challenge, QString nonce, QString installId,
                                            std::optional<QString> deviceId, std::optional<QString> userId,
                                            QString fingerprint, DeviceInfoPayload deviceInfo);

    // Refresh.
    QCoro::Task<> refreshWithToken(QString refreshToken, StoredToken currentToken);
    QCoro::Task<QString> refreshPlatformToken(StoredToken token);
    // The exchange of the refresh this caller performs; its failure is returned, not thrown.
    struct RefreshAttempt {
        std::exception_ptr failure;
    };
    QCoro::Task<RefreshAttempt> performPlatformRefresh(StoredToken token);
    // Keychain reads and writes of these run off the main thread and are awaited.
    enum class PlatformTokenRead {
        mayBeAhead, // the read started ahead while it is young enough
        fresh,
    };
    QCoro::Task<StoredToken> requiredPlatformToken(PlatformTokenRead read = PlatformTokenRead::mayBeAhead);
    // The read started ahead while it is young enough, else a new one.
    QCoro::Task<PlatformTokenReadResult> takePlatformTokenRead();
    QCoro::Task<QString> currentPlatformAccessToken(StoredToken matching);
    // The token to send again a request that was answered 401 with `authorization`: the refreshed stored
    // credential when the request carried it, the stored token as it is when the other program refreshed
    // the credential the request carried; nothing when the request carried no platform credential, or one
    // signed out or replaced by another sign-in since, or the refresh failed.
    QCoro::Task<std::optional<QString>> tokenAfterUnauthorized(QByteArray authorization);
    static std::pair<QString, std::optional<int>> transientRefreshDiagnostic(const std::exception_ptr& error);
    // Through the client's own session; an answer that is not HTTP throws AuthError::invalidResponse.
    QCoro::Task<HTTPResponse> sendOwnRequest(HTTPRequest request);

    // Loss.
    QCoro::Task<PlatformRefreshOutcome> handleExpiredRefreshToken(StoredToken token);
    QCoro::Task<PlatformRefreshOutcome> resolvePermanentRefreshRejection(StoredToken token, int statusCode);
    QCoro::Task<PlatformCredentialMutationResult> clearPlatformCredential(StoredToken token,
                                                                          AuthLossReason reason);
    QCoro::Task<> reportPermanentAuthLoss(PlatformRefreshOutcome outcome);
    static LoginDeviceIdentity loginDeviceIdentity(TokenStorage& storage, AuthenticationPolicy policy);
    void recordPlatformLogout(bool cleared);

    std::shared_ptr<TokenStorage> m_tokenStorage;
    const PowSolver m_powSolver;
    QNetworkAccessManager& m_session;
    AuthDiagnostics& m_diagnostics;
    Clock m_clock;
    std::chrono::milliseconds m_requestTimeout = requestTimeout;

    AuthenticationPolicy m_authenticationPolicy = AuthenticationPolicy::anonymousAllowed;
    std::optional<AuthEnvironment> m_environment;
    std::optional<QUrl> m_customBaseURL;
    BaseURLProvider m_customBaseURLProvider;
    bool m_isAuthenticated = false;
    bool m_isAuthenticating = false;
    std::optional<DeviceStatus> m_deviceStatus;
    QDateTime m_lastPlatformRefreshAttempt;
    std::optional<CommonKit::TaskHandle> m_periodicRefreshTask;
    PermanentAuthLossHandler m_permanentPlatformAuthLossHandler;
    RefreshCoordinator m_refreshCoordinator;
    // The stored credential getPlatformToken() last handed out or a 401 was last matched against: a
    // request rejected with that bearer is known to carry this sign-in's credential even when another
    // process refreshed the store meanwhile (the stored token is then taken as it is).
    std::optional<StoredToken> m_lastCarriedPlatformCredential;
    struct PlatformTokenReadAhead {
        QFuture<PlatformTokenReadResult> result;
        QDateTime startedAt;
    };
    std::optional<PlatformTokenReadAhead> m_platformTokenReadAhead;
    bool isYoung(const std::optional<PlatformTokenReadAhead>& read) const;
};

} // namespace CommonAuth
