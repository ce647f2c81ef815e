#pragma once

#include <CommonAuth/JsonReader.h>

#include <QJsonObject>
#include <QString>

namespace CommonAuth {

// The body of both refresh requests ("anon/auth/refresh", "platform-auth/refresh").
struct RefreshTokenRequest {
    QString refreshToken;

    QJsonObject toJson() const { return {{QStringLiteral("refresh_token"), refreshToken}}; }
    static RefreshTokenRequest fromJson(const JsonReader& reader) {
        return {reader.requiredString(QStringLiteral("refresh_token"))};
    }
};

} // namespace CommonAuth
