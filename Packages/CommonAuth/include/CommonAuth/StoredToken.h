#pragma once

#include <CommonAuth/AuthType.h>
#include <CommonAuth/JsonReader.h>

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace CommonAuth {

// One credential as the keychain keeps it. Its JSON uses the field names as keys and dates as
// floating-point seconds since 2001-01-01T00:00:00Z, the form stored records already have.
struct StoredToken {
    // An access token closer than this to its expiry is refreshed before use.
    static constexpr qint64 refreshMarginSeconds = 300;

    QString accessToken;
    std::optional<QString> refreshToken;
    QString deviceId;
    QString installId;
    std::optional<QString> userId;
    QString deviceFingerprint;
    QDateTime expiresAt;
    std::optional<QDateTime> refreshTokenExpiresAt;
    AuthType authType = AuthType::anonymous;
    std::optional<QStringList> scope;
    // Names one sign-in across refreshes and across both programs; platform credentials only.
    std::optional<QUuid> credentialGeneration;

    // The access token has not expired.
    bool isValid(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    // The access token expires in less than five minutes (or has expired).
    bool isExpiringSoon(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;
    // There is a refresh token with an expiry that has not passed.
    bool isRefreshTokenValid(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;

    QJsonObject toJson() const;
    QByteArray encoded() const;
    // `authType`, `scope` and `credentialGeneration` are read leniently: a missing or unreadable value
    // gives anonymous, no scope and no generation. Throws CommonKit::DecodingError for the other fields.
    static StoredToken fromJson(const JsonReader& reader);

    friend bool operator==(const StoredToken&, const StoredToken&) = default;
};

} // namespace CommonAuth
