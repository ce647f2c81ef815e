#include <CommonAuth/JWTDecoder.h>
#include <CommonKit/DecodingError.h>

#include <QStringList>

#include <utility>

namespace CommonAuth {

JWTDecoder::DecodingError::DecodingError(Code code, QString underlying)
    : m_code(code)
    , m_underlying(std::move(underlying)) {}

QString JWTDecoder::DecodingError::errorDescription() const {
    switch (m_code) {
    case Code::jsonDecodingFailed:
        return QStringLiteral("Failed to decode JWT payload JSON: ") + m_underlying;
    case Code::invalidStructure:
        return QStringLiteral("JWT does not have 3 dot-separated segments");
    case Code::base64DecodingFailed:
        return QStringLiteral("Failed to base64url-decode JWT payload");
    }
    return {};
}

QByteArray JWTDecoder::decodePayload(const QString& token) {
    const QStringList pieces = token.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (pieces.size() != 3)
        throw DecodingError(DecodingError::Code::invalidStructure);
    QByteArray payload = pieces[1].toUtf8();
    payload.replace('-', '+').replace('_', '/');
    if (const auto remainder = payload.size() % 4; remainder != 0)
        payload.append(QByteArray(4 - remainder, '='));
    const auto decoded = QByteArray::fromBase64Encoding(payload, QByteArray::Base64Encoding |
                                                                     QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw DecodingError(DecodingError::Code::base64DecodingFailed);
    return *decoded;
}

JWTAccessTokenClaims JWTDecoder::decodeAccessToken(const QString& token) {
    const QByteArray payload = decodePayload(token);
    try {
        return decodeJson<JWTAccessTokenClaims>(payload, QStringLiteral("JWT payload"));
    } catch (const CommonKit::DecodingError& error) {
        throw DecodingError(DecodingError::Code::jsonDecodingFailed, error.message());
    }
}

} // namespace CommonAuth
