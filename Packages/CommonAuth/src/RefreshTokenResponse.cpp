#include <CommonAuth/RefreshTokenResponse.h>

namespace CommonAuth {

QJsonObject RefreshTokenResponse::toJson() const {
    return {{QStringLiteral("access_token"), accessToken},
            {QStringLiteral("refresh_token"), refreshToken},
            {QStringLiteral("token_type"), tokenType},
            {QStringLiteral("expires_in"), expiresIn},
            {QStringLiteral("access_token_expires_at"), accessTokenExpiresAt},
            {QStringLiteral("refresh_token_expires_at"), refreshTokenExpiresAt}};
}

RefreshTokenResponse RefreshTokenResponse::fromJson(const JsonReader& reader) {
    return {reader.requiredString(QStringLiteral("access_token")),
            reader.requiredString(QStringLiteral("refresh_token")),
            reader.requiredString(QStringLiteral("token_type")),
            reader.requiredInt(QStringLiteral("expires_in")),
            reader.requiredInt(QStringLiteral("access_token_expires_at")),
            reader.requiredInt(QStringLiteral("refresh_token_expires_at"))};
}

} // namespace CommonAuth
