#pragma once

#include <CommonAuth/AuthType.h>
#include <CommonAuth/PlatformCredentialMutationCoordinator.h>
#include <CommonAuth/PlatformCredentialMutationResult.h>
#include <CommonAuth/PlatformTokenReadResult.h>
#include <CommonAuth/StoredToken.h>
#include <CommonAuth/TokenResponse.h>
#include <CommonSettings/KeychainManager.h>

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace CommonAuth {

// The three secrets of authentication in the keychain both programs share: the anonymous device token,
// the platform (account) token and the installation identifier. No cache: every read goes to the
// keychain. Every change of the platform token runs under the credential lock; the two changes that
// depend on what is stored (replace after a refresh, clear after a loss) compare the stored token with the
// one the caller started from. Synchronous; callable from any thread.
class TokenStorage {
public:
    static inline const QString anonymousTokenKey = QStringLiteral("anon_stored_token");
    static inline const QString platformTokenKey = QStringLiteral("platform_stored_token");
    static inline const QString installIdKey = QStringLiteral("anon_install_id");

    // Stand in for the first, unlocked read of the platform token and for the strict installation
    // identifier read (tests use them to simulate a failing keychain).
    using PlatformTokenReadOverride = std::function<StoredToken()>;
    using InstallIdReadOverride = std::function<QString()>;

    explicit TokenStorage(CommonSettings::KeychainManager keychain,
                          std::optional<QString> platformCredentialLockPath = std::nullopt,
                          PlatformTokenReadOverride platformTokenReadOverride = {},
                          InstallIdReadOverride installIdReadOverride = {});

    const CommonSettings::KeychainManager& keychain() const { return m_keychain; }

    // Anonymous credential and identity (written without the lock).
    // Nothing when there is none or it cannot be read (logged).
    std::optional<StoredToken> getAnonymousToken() const;
    std::optional<StoredToken> getToken() const { return getAnonymousToken(); }
    // Throws the keychain's or the encoder's error.
    void saveToken(const TokenResponse& response, const QString& fingerprint, const QString& installId);
    // An account's token goes to the platform item (under the lock), an anonymous one to the anonymous
    // item. Throws what that write throws.
    void saveToken(const StoredToken& token);
    void saveAnonymousToken(const StoredToken& token);
    // A failure is logged, not thrown.
    void clearAnonymousToken();
    void clear() { clearAnonymousToken(); }
    // The anonymous token, then the platform token; neither failure is thrown.
    void clearAll();
    // The anonymous token's fields; nothing without one.
    std::optional<QString> getDeviceId() const;
    std::optional<QString> getInstallId() const;
    std::optional<QString> getDeviceFingerprint() const;
    // An anonymous token whose access token has not expired.
    bool hasValidToken(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    // No anonymous token, or one that expires in less than five minutes.
    bool isTokenExpiringSoon(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    // The platform token's user when it has one, else the anonymous token's.
    std::optional<QString> getUserId();
    // Never fails: an unreadable identifier is replaced (and the replacement stored if possible).
    QString getOrCreateInstallId();
    // Creates an identifier only when none is stored; every other failure is thrown.
    QString getOrCreateInstallIdStrict();

    // Platform credential.
    PlatformTokenReadResult readPlatformToken();
    // The token readPlatformToken() finds available; nothing when it is absent or unreadable.
    std::optional<StoredToken> getPlatformToken();
    // Unconditional write under the lock; a token without a generation gets a new one. Throws.
    void savePlatformToken(const StoredToken& token);
    // Stores a freshly signed-in credential with a new generation, which it returns. Throws.
    QUuid saveExternalAuthToken(const TokenResponse::TokenInfo& tokens, const QString& deviceId,
                                const QString& userId, const QString& installId, const QString& fingerprint,
                                AuthType authType);
    // Compare-and-swap: stores `replacement` (keeping the stored generation) only while the stored token
    // is still `expected` (same generation, access token and refresh token).
    PlatformCredentialMutationResult replacePlatformToken(const StoredToken& replacement,
                                                          const StoredToken& expected);
    // Compare-and-delete with the same comparison.
    PlatformCredentialMutationResult clearPlatformToken(const StoredToken& expected);
    // Unconditional delete under the lock; true when the item is gone (also when it was absent).
    bool clearPlatformToken();

    // The "scope" claim of an access token; nothing when it does not decode.
    static std::optional<QStringList> extractClaims(const QString& accessToken);

private:
    StoredToken readStoredPlatformToken() const;
    // Under the lock: runs `change` only while the stored credential is still `expected`.
    PlatformCredentialMutationResult compareAndChange(const StoredToken& expected,
                                                      const std::function<void()>& change,
                                                      const QString& failureMessage);
    void writePlatformToken(const StoredToken& token);
    QString createInstallId();

    CommonSettings::KeychainManager m_keychain;
    std::shared_ptr<PlatformCredentialMutationCoordinator> m_credentialCoordinator;
    PlatformTokenReadOverride m_platformTokenReadOverride;
    InstallIdReadOverride m_installIdReadOverride;
};

} // namespace CommonAuth
