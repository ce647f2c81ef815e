#include <CommonAuth/JWTAccessTokenClaims.h>

#include <QJsonArray>

namespace CommonAuth {

QJsonObject JWTAccessTokenClaims::toJson() const {
    QJsonObject object{{QStringLiteral("sub"), sub},
                       {QStringLiteral("jti"), jti},
                       {QStringLiteral("type"), type},
                       {QStringLiteral("device_type"), deviceType},
                       {QStringLiteral("device_id"), deviceId},
                       {QStringLiteral("scope"), QJsonArray::fromStringList(scope)},
                       {QStringLiteral("exp"), exp},
                       {QStringLiteral("iat"), iat}};
    insertIfPresent(object, QStringLiteral("bundle_id"), bundleId);
    insertIfPresent(object, QStringLiteral("aud"), aud);
    insertIfPresent(object, QStringLiteral("iss"), iss);
    return object;
}

JWTAccessTokenClaims JWTAccessTokenClaims::fromJson(const JsonReader& reader) {
    JWTAccessTokenClaims claims;
    claims.sub = reader.requiredString(QStringLiteral("sub"));
    claims.jti = reader.requiredString(QStringLiteral("jti"));
    claims.type = reader.requiredString(QStringLiteral("type"));
    claims.deviceType = reader.requiredString(QStringLiteral("device_type"));
    claims.deviceId = reader.requiredString(QStringLiteral("device_id"));
    claims.scope = reader.requiredStringArray(QStringLiteral("scope"));
    claims.exp = reader.requiredInt(QStringLiteral("exp"));
    claims.iat = reader.requiredInt(QStringLiteral("iat"));
    claims.bundleId = reader.optionalString(QStringLiteral("bundle_id"));
    claims.aud = reader.optionalString(QStringLiteral("aud"));
    claims.iss = reader.optionalString(QStringLiteral("iss"));
    return claims;
}

} // namespace CommonAuth
