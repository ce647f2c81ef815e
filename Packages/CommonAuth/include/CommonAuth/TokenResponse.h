#pragma once

#include <CommonAuth/JsonReader.h>

#include <QJsonObject>
#include <QString>

#include <optional>

namespace CommonAuth {

// The reply to "anon/auth/token". Its "tokens" and "session" parts also come back from an e-mail sign-in.
struct TokenResponse {
    struct UserInfo {
        QString userId;
        QString username;
        QString loginSource;
        bool isNew = false;

        QJsonObject toJson() const;
        static UserInfo fromJson(const JsonReader& reader);
        friend bool operator==(const UserInfo&, const UserInfo&) = default;
    };

    struct DeviceInfo {
        QString deviceId;
        QString deviceFingerprint;
        std::optional<QString> packageName;
        std::optional<qint64> powCount;
        qint64 expiresAt = 0;

        QJsonObject toJson() const;
        static DeviceInfo fromJson(const JsonReader& reader);
        friend bool operator==(const DeviceInfo&, const DeviceInfo&) = default;
    };

    struct TokenInfo {
        QString accessToken;
        std::optional<QString> refreshToken;
        QString tokenType;
        qint64 expiresIn = 0;
        // Unix time.
        qint64 accessTokenExpiresAt = 0;
        qint64 refreshTokenExpiresAt = 0;

        QJsonObject toJson() const;
        static TokenInfo fromJson(const JsonReader& reader);
        friend bool operator==(const TokenInfo&, const TokenInfo&) = default;
    };

    struct SessionInfo {
        QString sessionId;
        QString deviceType;
        std::optional<QString> deviceName;
        std::optional<QString> lastActivity;
        // A JSON string, unlike the other expiry fields.
        QString expiresAt;
        std::optional<bool> isNewDevice;

        QJsonObject toJson() const;
        static SessionInfo fromJson(const JsonReader& reader);
        friend bool operator==(const SessionInfo&, const SessionInfo&) = default;
    };

    UserInfo user;
    DeviceInfo device;
    TokenInfo tokens;
    SessionInfo session;

    QJsonObject toJson() const;
    static TokenResponse fromJson(const JsonReader& reader);
    friend bool operator==(const TokenResponse&, const TokenResponse&) = default;
};

} // namespace CommonAuth
