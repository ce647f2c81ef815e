#pragma once

#include <CommonAuth/AccountError.h>
#include <CommonAuth/AccountInfo.h>
#include <CommonAuth/AccountLoginReceipt.h>
#include <CommonAuth/AuthClient.h>
#include <CommonAuth/AuthLossEvidence.h>
#include <CommonAuth/DeleteAccountResponse.h>
#include <CommonAuth/EmailAuthResponseContext.h>
#include <CommonAuth/EmailVerificationRejection.h>
#include <CommonAuth/PlatformTokenReadResult.h>
#include <CommonAuth/SendCodeResponse.h>
#include <CommonAuth/TokenStorage.h>
#include <CommonSettings/KeychainManager.h>
#include <CommonSettings/UserDefaults.h>

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>

namespace CommonAuth {

// The signed-in account of one program, and the account endpoints: send an e-mail code, sign in with it,
// delete the account. Both programs hold one each over the same credential and account record; the state
// (signed in, account, credential generation) always belongs to one generation of the shared credential,
// and every reconciliation compares generations first, so a late event never undoes a newer sign-in.
// Lives on the main thread.
class AccountClient : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoggedIn READ isLoggedIn NOTIFY isLoggedInChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY isProcessingChanged)

public:
    using ResponseAction = std::function<void(const EmailAuthResponseContext&)>;

    static inline const QString accountInfoKey = QStringLiteral("account_info");
    // In the defaults both programs share: the generation of a credential whose account the service deleted
    // but whose local removal failed; the next start removes it.
    static inline const QString pendingCredentialRemovalKey =
        QStringLiteral("OrvoKeyboard.account.pendingCredentialRemoval");

    static AccountClient& shared();

    AccountClient(AuthClient& authClient, QNetworkAccessManager& session, QObject* parent = nullptr);

    // The keychain holding the account record; both programs pass the same service and access group.
    void configure(const CommonSettings::KeychainManager& keychain);
    void configureDistributionChannel(const std::optional<QString>& distributionChannel);
    // The defaults suite both programs share (the process's own suite until then).
    void configureDefaults(std::shared_ptr<CommonSettings::UserDefaults> defaults);

    // Restores the account state from a fresh read of the stored credential and account record, made on a
    // worker thread (the keyring may wait for an unlock, the other program may hold the credential lock).
    // Also finishes first the local sign-out of a deleted account that failed last time.
    [[nodiscard]] QCoro::Task<> setup();
    // The same from a credential read before; only the account record is read, when it is needed.
    void setup(const PlatformTokenReadResult& tokenSnapshot);
    // What setup() reads from the keychain, read before the call off the main thread (the start-up reads
    // it while the store opens): the stored credential and, when it names a signed-in user, the account
    // record.
    struct EarlierRead {
        PlatformTokenReadResult credential;
        // Nothing when it was not read, or is missing or unreadable.
        std::optional<AccountInfo> accountRecord;

        // Any thread; blocks while the keyring answers.
        static EarlierRead read(TokenStorage storage, const CommonSettings::KeychainManager& keychain);
    };
    // setup() from an earlier read, with no keychain call of its own; a fresh read instead while a deleted
    // account's credential is still to be removed.
    [[nodiscard]] QCoro::Task<> setupFromEarlierRead(EarlierRead earlierRead);
    QCoro::Task<SendCodeResponse> sendCode(QString email, ResponseAction onResponse = {});
    // Nothing only in stub mode.
    QCoro::Task<std::optional<AccountLoginReceipt>> login(QString email, QString code,
                                                          ResponseAction onResponse = {});
    QCoro::Task<DeleteAccountResponse> deleteAccount(std::optional<QString> reason = std::nullopt);
    // True when the platform credential was removed. The keyring and the credential lock are reached on a
    // worker thread.
    [[nodiscard]] QCoro::Task<bool> logout();
    // Clears the account state only (the other program signed out).
    void reconcileExternalLogout();
    // Applies the snapshot only if the generation is still the one the caller saw before reading it.
    bool reconcileStoredSession(const PlatformTokenReadResult& snapshot,
                                const std::optional<QUuid>& generationBeforeRead);
    // Signs out after a permanent loss of exactly this state's credential, once none is stored.
    bool
    reconcilePermanentAuthLoss(const AuthLossEvidence& evidence,
                               const std::optional<PlatformTokenReadResult>& tokenSnapshot = std::nullopt);

    bool isLoggedIn() const { return m_isLoggedIn; }
    std::optional<AccountInfo> accountInfo() const { return m_accountInfo; }
    std::optional<QString> accountEmail() const {
        return m_accountInfo ? std::optional<QString>(m_accountInfo->email) : std::nullopt;
    }
    std::optional<QUuid> currentCredentialGeneration() const { return m_currentCredentialGeneration; }
    bool isProcessing() const { return m_isProcessing; }
    std::optional<QString> distributionChannel() const { return m_distributionChannel; }

#ifdef ORVO_RELEASE_BUILD
    bool useStub() const { return false; }
#else
    // Development builds only: answer the three requests locally (never compiled into a release).
    bool useStub() const { return m_useStub; }
    void setUseStub(bool useStub);
#endif

    // The error of a reply status; nothing for 2xx.
    static std::optional<AccountError> responseError(int statusCode, const QByteArray& body,
                                                     bool validatesEmail);
    static std::optional<EmailVerificationRejection> structuredVerificationRejection(const QByteArray& body);

Q_SIGNALS:
    void isLoggedInChanged();
    void accountInfoChanged();
    void currentCredentialGenerationChanged();
    void isProcessingChanged();

private:
    class ProcessingScope;

    void setIsLoggedIn(bool value);
    void setAccountInfo(const std::optional<AccountInfo>& info);
    void setCurrentCredentialGeneration(const std::optional<QUuid>& generation);
    void setIsProcessing(bool value);
    // setup() from a read credential; `readRecord` is asked only when the credential could be adopted.
    void restore(const PlatformTokenReadResult& snapshot,
                 const std::function<std::optional<AccountInfo>()>& readRecord);
    std::optional<AccountInfo> readAccountRecord() const;
    static std::optional<AccountInfo> readAccountRecord(const CommonSettings::KeychainManager& keychain);
    bool storeAccountRecord(const AccountInfo& info);
    void removeAccountRecord();
    // The same on any thread, for the keychain work run off the main thread.
    static bool storeAccountRecord(CommonSettings::KeychainManager keychain, const AccountInfo& info);
    static void removeAccountRecord(CommonSettings::KeychainManager keychain);
    // Removes the credential of a deleted account when it is still the one stored; true when nothing of it
    // is left to remove. Any thread.
    static bool finishPendingCredentialRemoval(TokenStorage& storage, const QUuid& generation);
    HTTPRequest accountRequest(const QString& endpoint, const QJsonObject& body) const;
    // Sends once; transport failures and answers that are not HTTP throw AccountError.
    QCoro::Task<HTTPResponse> send(HTTPRequest request);
    // The same, then tells `onResponse` about the answer and throws the error its status means.
    QCoro::Task<HTTPResponse> sendAccountRequest(HTTPRequest request, ResponseAction onResponse,
                                                 bool validatesEmail);
#ifndef ORVO_RELEASE_BUILD
    QCoro::Task<> stubDelay();
    QCoro::Task<SendCodeResponse> stubSendCode();
    QCoro::Task<> stubLogin(QString email, QString code);
    QCoro::Task<DeleteAccountResponse> stubDeleteAccount(std::optional<QString> reason);
#endif

    AuthClient& m_authClient;
    QNetworkAccessManager& m_session;
    CommonSettings::KeychainManager m_keychain;
    std::shared_ptr<CommonSettings::UserDefaults> m_defaults;
    std::optional<QString> m_distributionChannel;
    bool m_isLoggedIn = false;
    std::optional<AccountInfo> m_accountInfo;
    std::optional<QUuid> m_currentCredentialGeneration;
    bool m_isProcessing = false;
    // Every assignment of the account state, so that a read overtaken by a change is not applied.
    quint64 m_accountAssignments = 0;
#ifndef ORVO_RELEASE_BUILD
    bool m_useStub = false;
#endif
};

} // namespace CommonAuth
