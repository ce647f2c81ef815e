#include <CommonAuth/TokenResponse.h>

namespace CommonAuth {

QJsonObject TokenResponse::UserInfo::toJson() const {
    return {{QStringLiteral("user_id"), userId},
            {QStringLiteral("username"), username},
            {QStringLiteral("login_source"), loginSource},
            {QStringLiteral("is_new"), isNew}};
}

TokenResponse::UserInfo TokenResponse::UserInfo::fromJson(const JsonReader& reader) {
    return {
        reader.requiredString(QStringLiteral("user_id")), reader.requiredString(QStringLiteral("username")),
        reader.requiredString(QStringLiteral("login_source")), reader.requiredBool(QStringLiteral("is_new"))};
}

QJsonObject TokenResponse::DeviceInfo::toJson() const {
    QJsonObject object{{QStringLiteral("device_id"), deviceId},
                       {QStringLiteral("device_fingerprint"), deviceFingerprint},
                       {QStringLiteral("expires_at"), expiresAt}};
    insertIfPresent(object, QStringLiteral("package_name"), packageName);
    insertIfPresent(object, QStringLiteral("pow_count"), powCount);
    return object;
}

TokenResponse::DeviceInfo TokenResponse::DeviceInfo::fromJson(const JsonReader& reader) {
    return {reader.requiredString(QStringLiteral("device_id")),
            reader.requiredString(QStringLiteral("device_fingerprint")),
            reader.optionalString(QStringLiteral("package_name")),
            reader.optionalInt(QStringLiteral("pow_count")),
            reader.requiredInt(QStringLiteral("expires_at"))};
}

QJsonObject TokenResponse::TokenInfo::toJson() const {
    QJsonObject object{{QStringLiteral("access_token"), accessToken},
                       {QStringLiteral("token_type"), tokenType},
                       {QStringLiteral("expires_in"), expiresIn},
                       {QStringLiteral("access_token_expires_at"), accessTokenExpiresAt},
                       {QStringLiteral("refresh_token_expires_at"), refreshTokenExpiresAt}};
    insertIfPresent(object, QStringLiteral("refresh_token"), refreshToken);
    return object;
}

TokenResponse::TokenInfo TokenResponse::TokenInfo::fromJson(const JsonReader& reader) {
    return {reader.requiredString(QStringLiteral("access_token")),
            reader.optionalString(QStringLiteral("refresh_token")),
            reader.requiredString(QStringLiteral("token_type")),
            reader.requiredInt(QStringLiteral("expires_in")),
            reader.requiredInt(QStringLiteral("access_token_expires_at")),
            reader.requiredInt(QStringLiteral("refresh_token_expires_at"))};
}

QJsonObject TokenResponse::SessionInfo::toJson() const {
    QJsonObject object{{QStringLiteral("session_id"), sessionId},
                       {QStringLiteral("device_type"), deviceType},
                       {QStringLiteral("expires_at"), expiresAt}};
    insertIfPresent(object, QStringLiteral("device_name"), deviceName);
    insertIfPresent(object, QStringLiteral("last_activity"), lastActivity);
    insertIfPresent(object, QStringLiteral("is_new_device"), isNewDevice);
    return object;
}

TokenResponse::SessionInfo TokenResponse::SessionInfo::fromJson(const JsonReader& reader) {
    return {reader.requiredString(QStringLiteral("session_id")),
            reader.requiredString(QStringLiteral("device_type")),
            reader.optionalString(QStringLiteral("device_name")),
            reader.optionalString(QStringLiteral("last_activity")),
            reader.requiredString(QStringLiteral("expires_at")),
            reader.optionalBool(QStringLiteral("is_new_device"))};
}

QJsonObject TokenResponse::toJson() const {
    return {{QStringLiteral("user"), user.toJson()},
            {QStringLiteral("device"), device.toJson()},
            {QStringLiteral("tokens"), tokens.toJson()},
            {QStringLiteral("session"), session.toJson()}};
}

TokenResponse TokenResponse::fromJson(const JsonReader& reader) {
    return {UserInfo::fromJson(reader.requiredObject(QStringLiteral("user"))),
            DeviceInfo::fromJson(reader.requiredObject(QStringLiteral("device"))),
            TokenInfo::fromJson(reader.requiredObject(QStringLiteral("tokens"))),
            SessionInfo::fromJson(reader.requiredObject(QStringLiteral("session")))};
}

} // namespace CommonAuth
