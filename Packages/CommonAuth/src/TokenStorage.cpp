#include "TechnicalText.h"

#include <CommonAuth/JWTDecoder.h>
#include <CommonAuth/TokenStorage.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/UuidText.h>
#include <CommonSettings/KeychainError.h>

namespace CommonAuth {
namespace {

using CommonSettings::KeychainError;

const CommonKit::LogCategory tokenStorageLog{QStringLiteral("Auth")};

bool isNotFound(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const KeychainError& keychainError) {
        return keychainError.code() == KeychainError::Code::itemNotFound;
    } catch (...) {
        return false;
    }
}

// Same credential: same generation (a missing one never matches), access token and refresh token.
bool isSameCredential(const StoredToken& stored, const StoredToken& expected) {
    return expected.credentialGeneration && stored.credentialGeneration == expected.credentialGeneration &&
           stored.accessToken == expected.accessToken && stored.refreshToken == expected.refreshToken;
}

QDateTime fromUnixTime(qint64 seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

} // namespace

TokenStorage::TokenStorage(CommonSettings::KeychainManager keychain,
                           std::optional<QString> platformCredentialLockPath,
                           PlatformTokenReadOverride platformTokenReadOverride,
                           InstallIdReadOverride installIdReadOverride)
    : m_keychain(std::move(keychain))
    , m_credentialCoordinator(
          std::make_shared<PlatformCredentialMutationCoordinator>(std::move(platformCredentialLockPath)))
    , m_platformTokenReadOverride(std::move(platformTokenReadOverride))
    , m_installIdReadOverride(std::move(installIdReadOverride)) {}

std::optional<StoredToken> TokenStorage::getAnonymousToken() const {
    try {
        const QByteArray data = m_keychain.getData(anonymousTokenKey);
        if (data.trimmed() == "null")
            return std::nullopt;
        return decodeJson<StoredToken>(data, QStringLiteral("anonymous token"));
    } catch (...) {
        const auto error = std::current_exception();
        if (!isNotFound(error))
            CommonKit::logWarning(QStringLiteral("Keychain read failed for anonymous token: ") +
                                      technicalText(error),
                                  tokenStorageLog);
        return std::nullopt;
    }
}

void TokenStorage::saveToken(const TokenResponse& response, const QString& fingerprint,
                             const QString& installId) {
    StoredToken token;
    token.accessToken = response.tokens.accessToken;
    token.refreshToken = response.tokens.refreshToken;
    token.deviceId = response.device.deviceId;
    token.installId = installId;
    token.userId = response.user.userId;
    token.deviceFingerprint = fingerprint;
    token.expiresAt = fromUnixTime(response.tokens.accessTokenExpiresAt);
    token.refreshTokenExpiresAt = fromUnixTime(response.tokens.refreshTokenExpiresAt);
    token.authType = AuthType::anonymous;
    token.scope = extractClaims(token.accessToken);
    saveAnonymousToken(token);
}

void TokenStorage::saveToken(const StoredToken& token) {
    if (token.authType != AuthType::anonymous) {
        savePlatformToken(token);
        return;
    }
    saveAnonymousToken(token);
}

void TokenStorage::saveAnonymousToken(const StoredToken& token) {
    m_keychain.save(token.encoded(), anonymousTokenKey);
}

void TokenStorage::clearAnonymousToken() {
    // Nobody waits for the outcome, and every later keyring call already sees the item gone.
    m_keychain.deleteItemInBackground(anonymousTokenKey, [](const CommonSettings::KeychainError& error) {
        CommonKit::logWarning(QStringLiteral("Keychain delete failed for anonymous token: ") +
                                  technicalText(error),
                              tokenStorageLog);
    });
}

void TokenStorage::clearAll() {
    clearAnonymousToken();
    clearPlatformToken();
}

std::optional<QString> TokenStorage::getDeviceId() const {
    const auto token = getAnonymousToken();
    return token ? std::optional<QString>(token->deviceId) : std::nullopt;
}

std::optional<QString> TokenStorage::getInstallId() const {
    const auto token = getAnonymousToken();
    return token ? std::optional<QString>(token->installId) : std::nullopt;
}

std::optional<QString> TokenStorage::getDeviceFingerprint() const {
    const auto token = getAnonymousToken();
    return token ? std::optional<QString>(token->deviceFingerprint) : std::nullopt;
}

bool TokenStorage::hasValidToken(const QDateTime& now) const {
    const auto token = getAnonymousToken();
    return token && token->isValid(now);
}

bool TokenStorage::isTokenExpiringSoon(const QDateTime& now) const {
    const auto token = getAnonymousToken();
    return !token || token->isExpiringSoon(now);
}

std::optional<QString> TokenStorage::getUserId() {
    const PlatformTokenReadResult platform = readPlatformToken();
    if (const StoredToken* token = platform.token(); token && token->userId)
        return token->userId;
    const auto anonymous = getAnonymousToken();
    return anonymous ? anonymous->userId : std::nullopt;
}

QString TokenStorage::createInstallId() {
    return CommonKit::uuidText(QUuid::createUuid());
}

QString TokenStorage::getOrCreateInstallId() {
    try {
        return m_keychain.getString(installIdKey);
    } catch (...) {
        const QString installId = createInstallId();
        try {
            m_keychain.save(installId, installIdKey);
        } catch (...) {
            // The identifier still serves this run; the next one tries to store a new one.
        }
        return installId;
    }
}

QString TokenStorage::getOrCreateInstallIdStrict() {
    try {
        return m_installIdReadOverride ? m_installIdReadOverride() : m_keychain.getString(installIdKey);
    } catch (const KeychainError& error) {
        if (error.code() != KeychainError::Code::itemNotFound)
            throw;
    }
    const QString installId = createInstallId();
    m_keychain.save(installId, installIdKey);
    return installId;
}

StoredToken TokenStorage::readStoredPlatformToken() const {
    return decodeJson<StoredToken>(m_keychain.getData(platformTokenKey), QStringLiteral("platform token"));
}

void TokenStorage::writePlatformToken(const StoredToken& token) {
    m_keychain.save(token.encoded(), platformTokenKey);
}

PlatformTokenReadResult TokenStorage::readPlatformToken() {
    try {
        const StoredToken first =
            m_platformTokenReadOverride ? m_platformTokenReadOverride() : readStoredPlatformToken();
        if (first.credentialGeneration)
            return PlatformTokenReadResult::available(first);
        // A credential stored without a generation gets one, once, under the lock.
        return m_credentialCoordinator->withLock([&] {
            StoredToken current = readStoredPlatformToken();
            if (!current.credentialGeneration) {
                current.credentialGeneration = QUuid::createUuid();
                writePlatformToken(current);
            }
            return PlatformTokenReadResult::available(current);
        });
    } catch (...) {
        const auto error = std::current_exception();
        if (isNotFound(error))
            return PlatformTokenReadResult::absent();
        CommonKit::logWarning(QStringLiteral("Keychain read failed for platform token: ") +
                                  technicalText(error),
                              tokenStorageLog);
        return PlatformTokenReadResult::unavailable(PlatformTokenStorageFailure::from(error));
    }
}

std::optional<StoredToken> TokenStorage::getPlatformToken() {
    const PlatformTokenReadResult result = readPlatformToken();
    if (const StoredToken* token = result.token())
        return *token;
    return std::nullopt;
}

void TokenStorage::savePlatformToken(const StoredToken& token) {
    StoredToken stored = token;
    if (!stored.credentialGeneration)
        stored.credentialGeneration = QUuid::createUuid();
    m_credentialCoordinator->withLock([&] { writePlatformToken(stored); });
}

QUuid TokenStorage::saveExternalAuthToken(const TokenResponse::TokenInfo& tokens, const QString& deviceId,
                                          const QString& userId, const QString& installId,
                                          const QString& fingerprint, AuthType authType) {
    StoredToken token;
    token.accessToken = tokens.accessToken;
    token.refreshToken = tokens.refreshToken;
    token.deviceId = deviceId;
    token.installId = installId;
    token.userId = userId;
    token.deviceFingerprint = fingerprint;
    token.expiresAt = fromUnixTime(tokens.accessTokenExpiresAt);
    token.refreshTokenExpiresAt = fromUnixTime(tokens.refreshTokenExpiresAt);
    token.authType = authType;
    token.scope = extractClaims(tokens.accessToken);
    token.credentialGeneration = QUuid::createUuid();
    m_credentialCoordinator->withLock([&] { writePlatformToken(token); });
    return *token.credentialGeneration;
}

PlatformCredentialMutationResult TokenStorage::compareAndChange(const StoredToken& expected,
                                                                const std::function<void()>& change,
                                                                const QString& failureMessage) {
    try {
        return m_credentialCoordinator->withLock([&] {
            StoredToken current;
            try {
                current = readStoredPlatformToken();
            } catch (const KeychainError& error) {
                if (error.code() == KeychainError::Code::itemNotFound)
                    return PlatformCredentialMutationResult::absent();
                throw;
            }
            if (!isSameCredential(current, expected))
                return PlatformCredentialMutationResult::stale();
            change();
            return PlatformCredentialMutationResult::applied();
        });
    } catch (...) {
        const auto error = std::current_exception();
        CommonKit::logWarning(failureMessage + technicalText(error), tokenStorageLog);
        return PlatformCredentialMutationResult::unavailable(PlatformTokenStorageFailure::from(error));
    }
}

PlatformCredentialMutationResult TokenStorage::replacePlatformToken(const StoredToken& replacement,
                                                                    const StoredToken& expected) {
    StoredToken stored = replacement;
    stored.credentialGeneration = expected.credentialGeneration;
    return compareAndChange(
        expected, [&] { writePlatformToken(stored); },
        QStringLiteral("Keychain compare-and-save failed for platform token: "));
}

PlatformCredentialMutationResult TokenStorage::clearPlatformToken(const StoredToken& expected) {
    return compareAndChange(
        expected, [&] { m_keychain.deleteItem(platformTokenKey); },
        QStringLiteral("Keychain compare-and-delete failed for platform token: "));
}

bool TokenStorage::clearPlatformToken() {
    try {
        m_credentialCoordinator->withLock([&] { m_keychain.deleteItem(platformTokenKey); });
        return true;
    } catch (const std::exception& error) {
        CommonKit::logWarning(QStringLiteral("Keychain delete failed for platform token: ") +
                                  technicalText(error),
                              tokenStorageLog);
        return false;
    }
}

std::optional<QStringList> TokenStorage::extractClaims(const QString& accessToken) {
    try {
        return JWTDecoder::decodeAccessToken(accessToken).scope;
    } catch (const std::exception& error) {
        CommonKit::logDebug(QStringLiteral("JWT decode skipped: ") + technicalText(error), tokenStorageLog);
        return std::nullopt;
    }
}

} // namespace CommonAuth
