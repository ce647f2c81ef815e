#pragma once

#include <CommonAuth/JsonReader.h>

#include <QJsonObject>
#include <QString>

#include <optional>

namespace CommonAuth {

// The body of "anon/auth/token": the solved challenge and the device's identity.
struct TokenRequest {
    QString challenge;
    QString nonce;
    QString installId;
    std::optional<QString> deviceId;
    QString deviceFingerprint;
    std::optional<QString> userId;
    std::optional<QString> deviceType;
    std::optional<QString> identifierForVendor;
    std::optional<QString> deviceModel;
    std::optional<QString> osVersion;
    std::optional<QString> appVersion;
    std::optional<QString> packageName;

    QJsonObject toJson() const;
    static TokenRequest fromJson(const JsonReader& reader);

    friend bool operator==(const TokenRequest&, const TokenRequest&) = default;
};

} // namespace CommonAuth
