#pragma once

#include <CommonAuth/TokenResponse.h>

#include <QDateTime>
#include <QString>

namespace CommonAuth {

// The outcome of an anonymous device sign-in.
struct AuthResult {
    QString accessToken;
    QString deviceId;
    QString userId;
    QDateTime expiresAt;
    bool isNewDevice = false;
    bool isNewUser = false;

    static AuthResult from(const TokenResponse& response);

    friend bool operator==(const AuthResult&, const AuthResult&) = default;
};

} // namespace CommonAuth
