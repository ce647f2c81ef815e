#pragma once

#include <CommonAuth/JsonReader.h>

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace CommonAuth {

// What an access token says about itself in its payload (read, never verified).
struct JWTAccessTokenClaims {
    QString sub;
    QString jti;
    QString type;
    QString deviceType;
    QString deviceId;
    QStringList scope;
    // Unix time.
    qint64 exp = 0;
    qint64 iat = 0;
    std::optional<QString> bundleId;
    // A single audience; an array does not decode.
    std::optional<QString> aud;
    std::optional<QString> iss;

    QJsonObject toJson() const;
    static JWTAccessTokenClaims fromJson(const JsonReader& reader);

    friend bool operator==(const JWTAccessTokenClaims&, const JWTAccessTokenClaims&) = default;
};

} // namespace CommonAuth
