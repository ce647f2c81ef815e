#pragma once

#include <CommonAuth/PlatformUser.h>
#include <CommonAuth/TokenResponse.h>

namespace CommonAuth {

// The reply of "platform-auth/email/login".
struct PlatformAuthLoginResponse {
    PlatformUser user;
    TokenResponse::TokenInfo tokens;
    TokenResponse::SessionInfo session;

    static PlatformAuthLoginResponse fromJson(const JsonReader& reader) {
        return {PlatformUser::fromJson(reader.requiredObject(QStringLiteral("user"))),
                TokenResponse::TokenInfo::fromJson(reader.requiredObject(QStringLiteral("tokens"))),
                TokenResponse::SessionInfo::fromJson(reader.requiredObject(QStringLiteral("session")))};
    }
};

} // namespace CommonAuth
