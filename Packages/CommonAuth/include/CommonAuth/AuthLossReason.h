#pragma once

#include <QString>

#include <optional>

namespace CommonAuth {

// Why a platform credential was lost for good.
enum class AuthLossReason {
    refreshTokenExpired, // "refresh_token_expired": no refresh token, no expiry, or an expiry that passed
    refreshRejected401,  // "refresh_rejected_401": the refresh endpoint answered 401
};

QString authLossReasonRawValue(AuthLossReason reason);
std::optional<AuthLossReason> authLossReasonFromRawValue(const QString& rawValue);

} // namespace CommonAuth
