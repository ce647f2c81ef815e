#pragma once

#include <CommonAuth/JsonReader.h>

#include <QJsonObject>
#include <QString>

namespace CommonAuth {

// The reply to a refresh: a new pair. Unlike a sign-in's token part, the refresh token is required.
struct RefreshTokenResponse {
    QString accessToken;
    QString refreshToken;
    QString tokenType;
    qint64 expiresIn = 0;
    // Unix time.
    qint64 accessTokenExpiresAt = 0;
    qint64 refreshTokenExpiresAt = 0;

    QJsonObject toJson() const;
    static RefreshTokenResponse fromJson(const JsonReader& reader);

    friend bool operator==(const RefreshTokenResponse&, const RefreshTokenResponse&) = default;
};

} // namespace CommonAuth
