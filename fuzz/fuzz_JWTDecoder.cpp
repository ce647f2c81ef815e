// The access-token payload decoder.
#include "FuzzInput.h"

#include <CommonAuth/JWTDecoder.h>

#include <QJsonDocument>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using CommonAuth::JWTDecoder;
    CommonAuth::JWTAccessTokenClaims claims;
    try {
        claims = JWTDecoder::decodeAccessToken(QString::fromUtf8(FuzzInput::bytes(data, size)));
    } catch (const JWTDecoder::DecodingError&) {
        return 0;
    }
    // The claims put back into a token decode to the same claims.
    const QByteArray payload = QJsonDocument(claims.toJson()).toJson(QJsonDocument::Compact);
    const QString token = QStringLiteral("e30.") +
                          QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding |
                                                               QByteArray::OmitTrailingEquals)) +
                          QStringLiteral(".c2ln");
    FuzzInput::check(JWTDecoder::decodeAccessToken(token) == claims, "claims round trip");
    return 0;
}
