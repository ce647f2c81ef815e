#include "TechnicalText.h"

#include <CommonAuth/APIErrorResponse.h>
#include <CommonAuth/AccountClient.h>
#include <CommonAuth/DeleteAccountRequest.h>
#include <CommonAuth/DeviceFingerprint.h>
#include <CommonAuth/EmailLoginAddress.h>
#include <CommonAuth/EmailLoginRequest.h>
#include <CommonAuth/PlatformAuthLoginResponse.h>
#include <CommonAuth/SendCodeRequest.h>
#include <CommonKit/BundleInfo.h>
#include <CommonKit/DecodingError.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>
#include <CommonKit/WorkerThread.h>
#include <CommonSettings/KeychainError.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QLocale>
#include <QPointer>

namespace CommonAuth {
namespace {

const CommonKit::LogCategory& accountCategory() {
    static const CommonKit::LogCategory category{QStringLiteral("Account")};
    return category;
}

QString bundleIdentifier() {
    return CommonKit::BundleInfo::main().identifier.value_or(QStringLiteral("unknown"));
}

// After every suspension: a client deleted meanwhile ends the operation as cancelled.
void ensureAlive(const QPointer<AccountClient>& self) {
    if (!self)
        throw CommonKit::CancelledError();
}

// Errors of sending and decoding that are not the account client's own become network errors.
[[noreturn]] void rethrowAsAccountError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AccountError&) {
        throw;
    } catch (const CommonKit::CancelledError&) {
        throw;
    } catch (...) {
        throw AccountError::networkError(error);
    }
}

// A platform token that could not be had: the authentication error wrapped, anything else as a network error.
[[noreturn]] void rethrowTokenFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AuthError& authError) {
        throw AccountError::authError(authError);
    } catch (...) {
        rethrowAsAccountError(error);
    }
}

} // namespace

// Sets isProcessing while a request runs and clears it on every way out, unless the client has gone.
class AccountClient::ProcessingScope {
public:
    explicit ProcessingScope(AccountClient& client)
        : m_client(&client) {
        client.setIsProcessing(true);
    }
    ProcessingScope(const ProcessingScope&) = delete;
    ProcessingScope& operator=(const ProcessingScope&) = delete;
    ~ProcessingScope() {
        if (m_client)
            m_client->setIsProcessing(false);
    }

private:
    QPointer<AccountClient> m_client;
};

AccountClient& AccountClient::shared() {
    static AccountClient* instance = [] {
        auto* session = new QNetworkAccessManager(QCoreApplication::instance());
        return new AccountClient(AuthClient::shared(), *session, QCoreApplication::instance());
    }();
    return *instance;
}

AccountClient::AccountClient(AuthClient& authClient, QNetworkAccessManager& session, QObject* parent)
    : QObject(parent)
    , m_authClient(authClient)
    , m_session(session)
    , m_keychain(CommonSettings::KeychainManager::shared())
    , m_defaults(std::shared_ptr<void>(), &CommonSettings::UserDefaults::standard()) {}

void AccountClient::configure(const CommonSettings::KeychainManager& keychain) {
    m_keychain = keychain;
}

void AccountClient::configureDistributionChannel(const std::optional<QString>& distributionChannel) {
    m_distributionChannel = distributionChannel;
}

void AccountClient::configureDefaults(std::shared_ptr<CommonSettings::UserDefaults> defaults) {
    m_defaults = std::move(defaults);
}

void AccountClient::setIsLoggedIn(bool value) {
    if (m_isLoggedIn == value)
        return;
    m_isLoggedIn = value;
    Q_EMIT isLoggedInChanged();
}

void AccountClient::setAccountInfo(const std::optional<AccountInfo>& info) {
    ++m_accountAssignments;
    m_accountInfo = info;
    Q_EMIT accountInfoChanged();
}

void AccountClient::setCurrentCredentialGeneration(const std::optional<QUuid>& generation) {
    if (m_currentCredentialGeneration == generation)
        return;
    m_currentCredentialGeneration = generation;
    Q_EMIT currentCredentialGenerationChanged();
}

void AccountClient::setIsProcessing(bool value) {
    if (m_isProcessing == value)
        return;
    m_isProcessing = value;
    Q_EMIT isProcessingChanged();
}

#ifndef ORVO_RELEASE_BUILD
void AccountClient::setUseStub(bool useStub) {
    m_useStub = useStub;
}
#endif

std::optional<AccountInfo> AccountClient::readAccountRecord() const {
    return readAccountRecord(m_keychain);
}

std::optional<AccountInfo> AccountClient::readAccountRecord(const CommonSettings::KeychainManager& keychain) {
    try {
        const QByteArray data = keychain.getData(accountInfoKey);
        if (data.trimmed() == "null")
            return std::nullopt;
        return decodeJson<AccountInfo>(data, QStringLiteral("account record"));
    } catch (...) {
        return std::nullopt;
    }
}

bool AccountClient::storeAccountRecord(const AccountInfo& info) {
    return storeAccountRecord(m_keychain, info);
}

bool AccountClient::storeAccountRecord(CommonSettings::KeychainManager keychain, const AccountInfo& info) {
    try {
        keychain.save(QJsonDocument(info.toJson()).toJson(QJsonDocument::Compact), accountInfoKey);
        return true;
    } catch (...) {
        return false;
    }
}

void AccountClient::removeAccountRecord() {
    removeAccountRecord(m_keychain);
}

void AccountClient::removeAccountRecord(CommonSettings::KeychainManager keychain) {
    try {
        keychain.deleteItem(accountInfoKey);
    } catch (...) {
        // A record left behind is never taken for a signed-in state without a matching credential.
    }
}

// Account errors of a reply status, in the order the service's conventions require.
std::optional<AccountError> AccountClient::responseError(int statusCode, const QByteArray& body,
                                                         bool validatesEmail) {
    if (statusCode >= 200 && statusCode <= 299)
        return std::nullopt;
    const auto envelope = APIErrorResponse::parse(body);
    if (statusCode == 429)
        return AccountError::tooManyAttempts(envelope && envelope->retryAfter ? *envelope->retryAfter : 60);
    if (statusCode == 422 && validatesEmail && EmailLoginAddress::isEmailValidationFailure(body))
        return AccountError::invalidEmail();
    if (!envelope || envelope->code != QLatin1String("INVALID_VERIFICATION_CODE"))
        return AccountError::serverError(
            statusCode, APIErrorResponse::extractMessage(body, QStringLiteral("Unknown error")));
    if (const auto rejection = structuredVerificationRejection(body))
        return AccountError::verificationRejected(*rejection);
    const QString lowered = envelope->message.toLower();
    if (lowered.contains(QLatin1String("too many attempts")))
        return AccountError::tooManyAttempts(0);
    if (lowered.contains(QLatin1String("expired")) || lowered.contains(QLatin1String("does not exist")))
        return AccountError::codeExpired();
    return AccountError::invalidCode(envelope->message);
}

std::optional<EmailVerificationRejection>
AccountClient::structuredVerificationRejection(const QByteArray& body) {
    using Reason = EmailVerificationRejection::Reason;
    using Action = EmailVerificationRejection::Action;
    EmailVerificationRejection rejection;
    try {
        const JsonReader error =
            JsonReader::parse(body, QStringLiteral("rejection")).requiredObject(QStringLiteral("error"));
        if (error.requiredString(QStringLiteral("code")) != QLatin1String("INVALID_VERIFICATION_CODE"))
            return std::nullopt;
        const auto details = error.optionalObject(QStringLiteral("details"));
        if (!details)
            return std::nullopt;
        const auto reason =
            EmailVerificationRejection::reasonFromRawValue(details->requiredString(QStringLiteral("reason")));
        const auto action =
            EmailVerificationRejection::actionFromRawValue(details->requiredString(QStringLiteral("action")));
        if (!reason || !action)
            return std::nullopt;
        rejection = {*reason, *action, details->optionalInt(QStringLiteral("attempts_remaining"))};
    } catch (const CommonKit::DecodingError&) {
        return std::nullopt;
    }
    if (rejection.attemptsRemaining && *rejection.attemptsRemaining < 0)
        return std::nullopt;
    const bool knownPair =
        (rejection.reason == Reason::invalid && rejection.action == Action::retry) ||
        (rejection.reason == Reason::verificationFailed && rejection.action == Action::retry) ||
        (rejection.reason == Reason::expiredOrMissing && rejection.action == Action::requestNewCode) ||
        (rejection.reason == Reason::attemptsExhausted && rejection.action == Action::requestNewCode) ||
        (rejection.reason == Reason::rateLimited && rejection.action == Action::retryLater);
    return knownPair ? std::optional<EmailVerificationRejection>(rejection) : std::nullopt;
}

HTTPRequest AccountClient::accountRequest(const QString& endpoint, const QJsonObject& body) const {
    const auto base = m_authClient.baseURL();
    if (!base)
        throw AccountError::notConfigured();
    return HTTPRequest::json(appendingPath(*base, QStringLiteral("platform-auth/") + endpoint),
                             QByteArrayLiteral("POST"), body, AuthClient::requestTimeout);
}

QCoro::Task<HTTPResponse> AccountClient::send(HTTPRequest request) {
    std::optional<HTTPResponse> response;
    std::exception_ptr failure;
    try {
        response = co_await HTTPExchange::send(m_session, std::move(request));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        rethrowAsAccountError(failure);
    if (!response)
        throw AccountError::invalidResponse();
    co_return *response;
}

QCoro::Task<HTTPResponse> AccountClient::sendAccountRequest(HTTPRequest request, ResponseAction onResponse,
                                                            bool validatesEmail) {
    QPointer<AccountClient> self(this);
    const HTTPResponse response = co_await send(std::move(request));
    ensureAlive(self);
    if (onResponse)
        onResponse(EmailAuthResponseContext(response.statusCode,
                                            response.header(QByteArrayLiteral("X-Request-Id"))));
    if (const auto error = responseError(response.statusCode, response.body, validatesEmail))
        throw *error;
    co_return response;
}

QCoro::Task<SendCodeResponse> AccountClient::sendCode(QString email, ResponseAction onResponse) {
    QPointer<AccountClient> self(this);
    const QString address = EmailLoginAddress::normalized(email);
    if (!EmailLoginAddress::isValid(address))
        throw AccountError::invalidEmail();
#ifndef ORVO_RELEASE_BUILD
    if (m_useStub)
        co_return co_await stubSendCode();
#endif
    const HTTPRequest request =
        accountRequest(QStringLiteral("email/send-code"),
                       SendCodeRequest{address, bundleIdentifier(), QLocale::system().bcp47Name()}.toJson());
    const ProcessingScope processing(*this);
    CommonKit::logDebug(QStringLiteral("Sending verification code"), accountCategory());
    const HTTPResponse response = co_await sendAccountRequest(request, onResponse, true);
    ensureAlive(self);
    SendCodeResponse sent;
    try {
        sent = decodeJson<SendCodeResponse>(response.body, QStringLiteral("send-code reply"));
    } catch (...) {
        rethrowAsAccountError(std::current_exception());
    }
    CommonKit::logInfo(
        QStringLiteral("Verification code sent, can resend after %1s").arg(sent.canResendAfter),
        accountCategory());
    co_return sent;
}

QCoro::Task<std::optional<AccountLoginReceipt>> AccountClient::login(QString email, QString code,
                                                                     ResponseAction onResponse) {
    QPointer<AccountClient> self(this);
    const QString address = EmailLoginAddress::normalized(email);
    if (!EmailLoginAddress::isValid(address))
        throw AccountError::invalidEmail();
#ifndef ORVO_RELEASE_BUILD
    if (m_useStub) {
        co_await stubLogin(address, code);
        co_return std::nullopt;
    }
#endif
    if (!m_authClient.baseURL())
        throw AccountError::notConfigured();
    const ProcessingScope processing(*this);
    AuthClient::LoginDeviceIdentity identity;
    std::exception_ptr identityFailure;
    try {
        identity = co_await m_authClient.loginDeviceIdentityOffMain();
    } catch (...) {
        identityFailure = std::current_exception();
    }
    ensureAlive(self);
    if (identityFailure)
        throw AccountError::authError(AuthError::storageError());
    const QString fingerprint = DeviceFingerprint::generate();
    const auto source =
        m_authClient.authenticationPolicy() == AuthClient::AuthenticationPolicy::registeredOnly
            ? PlatformDeviceInfo::DeviceIdSource::platform
            : PlatformDeviceInfo::DeviceIdSource::anonymous;
    const PlatformDeviceInfo deviceInfo = PlatformDeviceInfo::current(
        identity.deviceId, identity.installId, fingerprint, m_distributionChannel, source);
    const HTTPRequest request =
        accountRequest(QStringLiteral("email/login"),
                       EmailLoginRequest{address, code, deviceInfo, bundleIdentifier()}.toJson());
    CommonKit::logDebug(QStringLiteral("Logging in with email OTP"), accountCategory());
    const HTTPResponse response = co_await sendAccountRequest(request, onResponse, true);
    ensureAlive(self);
    PlatformAuthLoginResponse signedIn;
    try {
        signedIn = decodeJson<PlatformAuthLoginResponse>(response.body, QStringLiteral("sign-in reply"));
    } catch (...) {
        rethrowAsAccountError(std::current_exception());
    }

    QUuid generation;
    std::exception_ptr injectionFailure;
    try {
        generation = co_await m_authClient.injectExternalAuth(signedIn.tokens, signedIn.user.userId,
                                                              fingerprint, AuthType::email);
    } catch (...) {
        injectionFailure = std::current_exception();
    }
    ensureAlive(self);
    if (injectionFailure) {
        CommonKit::logError(QStringLiteral("Token injection failed: ") + technicalText(injectionFailure),
                            accountCategory());
        throw AccountError::tokenInjectionFailed();
    }

    setCurrentCredentialGeneration(generation);
    const AccountInfo info = AccountInfo::from(signedIn.user);
    const bool persisted = co_await CommonKit::onWorkerThread(
        [keychain = m_keychain, info] { return storeAccountRecord(keychain, info); });
    ensureAlive(self);
    setAccountInfo(info);
    setIsLoggedIn(true);
    CommonKit::logInfo(QStringLiteral("Login successful"), accountCategory());
    co_return AccountLoginReceipt{signedIn.user.userId, generation, signedIn.user.isNew, persisted};
}

QCoro::Task<DeleteAccountResponse> AccountClient::deleteAccount(std::optional<QString> reason) {
    QPointer<AccountClient> self(this);
#ifndef ORVO_RELEASE_BUILD
    if (m_useStub)
        co_return co_await stubDeleteAccount(reason);
#endif
    if (!m_authClient.baseURL())
        throw AccountError::notConfigured();
    const ProcessingScope processing(*this);
    QString token;
    std::exception_ptr tokenFailure;
    try {
        token = co_await m_authClient.getPlatformToken();
    } catch (...) {
        tokenFailure = std::current_exception();
    }
    ensureAlive(self);
    if (tokenFailure)
        rethrowTokenFailure(tokenFailure);
    // The credential the service is asked to delete the account of; when it cannot be read, the one this
    // state belongs to.
    const PlatformTokenReadResult deletedCredential = co_await m_authClient.readPlatformTokenStateOffMain();
    ensureAlive(self);
    const StoredToken* deletedToken = deletedCredential.token();
    const std::optional<QUuid> deletedGeneration =
        deletedToken ? deletedToken->credentialGeneration
                     : (deletedCredential.failure() ? m_currentCredentialGeneration : std::nullopt);

    HTTPRequest request =
        accountRequest(QStringLiteral("delete-account"), DeleteAccountRequest{reason}.toJson());
    request.setBearerToken(token);
    CommonKit::logDebug(QStringLiteral("Requesting account deletion"), accountCategory());
    const HTTPResponse response = co_await send(std::move(request));
    ensureAlive(self);
    if (response.statusCode == 401)
        throw AccountError::authError(AuthError::tokenExpired());
    if (const auto error = responseError(response.statusCode, response.body, false))
        throw *error;
    DeleteAccountResponse deleted;
    try {
        deleted = decodeJson<DeleteAccountResponse>(response.body, QStringLiteral("deletion reply"));
    } catch (...) {
        rethrowAsAccountError(std::current_exception());
    }

    // The service has deleted the account: this is done whatever happens locally. A credential that
    // cannot be removed now is removed at the next start.
    const bool signedOut = co_await m_authClient.logoutPlatformOffMain();
    ensureAlive(self);
    if (!signedOut) {
        if (deletedGeneration)
            m_defaults->set(deletedGeneration->toString(QUuid::WithoutBraces), pendingCredentialRemovalKey);
        CommonKit::logWarning(QStringLiteral("Account deleted but its credential could not be removed yet"),
                              accountCategory());
    }
    co_await CommonKit::onWorkerThread([keychain = m_keychain] { removeAccountRecord(keychain); });
    ensureAlive(self);
    reconcileExternalLogout();
    CommonKit::logInfo(QStringLiteral("Account deleted, %1 sessions invalidated")
                           .arg(deleted.sessionsInvalidated.value_or(0)),
                       accountCategory());
    co_return deleted;
}

QCoro::Task<bool> AccountClient::logout() {
    QPointer<AccountClient> self(this);
    const bool removed = co_await m_authClient.logoutPlatformOffMain();
    ensureAlive(self);
    if (removed) {
        co_await CommonKit::onWorkerThread([keychain = m_keychain] { removeAccountRecord(keychain); });
        ensureAlive(self);
        reconcileExternalLogout();
        CommonKit::logInfo(QStringLiteral("Account logged out (anonymous token preserved)"),
                           accountCategory());
    }
    co_return removed;
}

bool AccountClient::finishPendingCredentialRemoval(TokenStorage& storage, const QUuid& generation) {
    const PlatformTokenReadResult stored = storage.readPlatformToken();
    if (stored.failure())
        return false; // Try again at the next start.
    if (const StoredToken* token = stored.token(); token && token->credentialGeneration == generation) {
        const auto cleared = storage.clearPlatformToken(*token);
        if (cleared.kind == PlatformCredentialMutationResult::Kind::unavailable)
            return false;
        CommonKit::logInfo(QStringLiteral("Credential of a deleted account removed"), accountCategory());
    }
    return true;
}

QCoro::Task<> AccountClient::setup() {
    QPointer<AccountClient> self(this);
    const std::optional<QString> pending = m_defaults->string(pendingCredentialRemovalKey);
    const quint64 assignmentsBeforeRead = m_accountAssignments;
    struct Restored {
        bool pendingSettled = false;
        std::optional<EarlierRead> read;
    };
    const Restored restored = co_await CommonKit::onWorkerThread(
        [storage = m_authClient.tokenStorage(), keychain = m_keychain, pending] {
            Restored done;
            done.pendingSettled =
                pending && finishPendingCredentialRemoval(*storage, QUuid::fromString(*pending));
            done.read = EarlierRead::read(*storage, keychain);
            return done;
        });
    ensureAlive(self);
    if (restored.pendingSettled)
        m_defaults->removeObject(pendingCredentialRemovalKey);
    // A sign-in, sign-out or reconciliation while the worker read is newer than what it read.
    if (m_accountAssignments != assignmentsBeforeRead)
        co_return;
    restore(restored.read->credential, [&restored] { return restored.read->accountRecord; });
}

void AccountClient::setup(const PlatformTokenReadResult& tokenSnapshot) {
    restore(tokenSnapshot, [this] { return readAccountRecord(); });
}

AccountClient::EarlierRead AccountClient::EarlierRead::read(TokenStorage storage,
                                                            const CommonSettings::KeychainManager& keychain) {
    EarlierRead earlier{storage.readPlatformToken(), std::nullopt};
    // Only a credential that restore() can adopt makes it read the record.
    if (const StoredToken* token = earlier.credential.token();
        token && token->credentialGeneration && token->userId)
        earlier.accountRecord = readAccountRecord(keychain);
    return earlier;
}

QCoro::Task<> AccountClient::setupFromEarlierRead(EarlierRead earlierRead) {
    if (m_defaults->string(pendingCredentialRemovalKey))
        co_await setup();
    else
        restore(earlierRead.credential, [&earlierRead] { return earlierRead.accountRecord; });
}

void AccountClient::restore(const PlatformTokenReadResult& snapshot,
                            const std::function<std::optional<AccountInfo>()>& readRecord) {
    if (snapshot.isAbsent()) {
        reconcileExternalLogout();
        return;
    }
    const StoredToken* token = snapshot.token();
    if (!token)
        return;
    if (m_isLoggedIn && m_currentCredentialGeneration == token->credentialGeneration)
        return;
    if (!token->credentialGeneration)
        return;
    const auto record = readRecord();
    if (!record || !token->userId || *token->userId != record->userId)
        return;
    const bool sameUser = m_accountInfo && m_accountInfo->userId == record->userId;
    setAccountInfo(record);
    setIsLoggedIn(true);
    setCurrentCredentialGeneration(token->credentialGeneration);
    if (!sameUser)
        CommonKit::logInfo(QStringLiteral("Account restored"), accountCategory());
}

void AccountClient::reconcileExternalLogout() {
    setAccountInfo(std::nullopt);
    setIsLoggedIn(false);
    setCurrentCredentialGeneration(std::nullopt);
}

bool AccountClient::reconcileStoredSession(const PlatformTokenReadResult& snapshot,
                                           const std::optional<QUuid>& generationBeforeRead) {
    if (m_currentCredentialGeneration != generationBeforeRead)
        return false;
    setup(snapshot);
    return true;
}

bool AccountClient::reconcilePermanentAuthLoss(const AuthLossEvidence& evidence,
                                               const std::optional<PlatformTokenReadResult>& tokenSnapshot) {
    if (!m_currentCredentialGeneration || *m_currentCredentialGeneration != evidence.credentialGeneration)
        return false;
    const PlatformTokenReadResult snapshot =
        tokenSnapshot ? *tokenSnapshot : m_authClient.tokenStorage()->readPlatformToken();
    if (!snapshot.isAbsent())
        return false;
    reconcileExternalLogout();
    CommonKit::logInfo(QStringLiteral("Permanent auth loss reconciled reason=") +
                           authLossReasonRawValue(evidence.reason),
                       accountCategory());
    return true;
}

#ifndef ORVO_RELEASE_BUILD
QCoro::Task<> AccountClient::stubDelay() {
    QPointer<AccountClient> self(this);
    const ProcessingScope processing(*this);
    co_await CommonKit::sleepFor(std::chrono::milliseconds(500));
    ensureAlive(self);
}

QCoro::Task<SendCodeResponse> AccountClient::stubSendCode() {
    co_await stubDelay();
    CommonKit::logDebug(QStringLiteral("[STUB] Verification code sent"), accountCategory());
    co_return SendCodeResponse::stub(60);
}

QCoro::Task<> AccountClient::stubLogin(QString email, QString code) {
    co_await stubDelay();
    if (code == QLatin1String("472916"))
        throw AccountError::invalidCode(QStringLiteral("Invalid verification code"));
    const AccountInfo info{QStringLiteral("stub-user-") +
                               QUuid::createUuid().toString(QUuid::WithoutBraces).left(8),
                           email, std::nullopt, std::nullopt, QStringLiteral("email")};
    storeAccountRecord(info);
    setAccountInfo(info);
    setIsLoggedIn(true);
    CommonKit::logDebug(QStringLiteral("[STUB] Login successful"), accountCategory());
}

QCoro::Task<DeleteAccountResponse> AccountClient::stubDeleteAccount(std::optional<QString> reason) {
    co_await stubDelay();
    if (!m_isLoggedIn)
        throw AccountError::accountNotFound();
    removeAccountRecord();
    reconcileExternalLogout();
    CommonKit::logDebug(QStringLiteral("[STUB] Account deleted hasReason=") +
                            (reason && !reason->isEmpty() ? QStringLiteral("true") : QStringLiteral("false")),
                        accountCategory());
    co_return DeleteAccountResponse{true, bundleIdentifier(),
                                    QDateTime::currentDateTimeUtc().toString(Qt::ISODate), 1,
                                    QStringLiteral("Account deleted (stub)")};
}
#endif

} // namespace CommonAuth
