#pragma once

#include <CommonAuth/JWTAccessTokenClaims.h>
#include <CommonKit/Error.h>

#include <QByteArray>
#include <QString>

namespace CommonAuth {

// Reads the payload of a JSON Web Token without verifying anything (signature, algorithm, expiry and
// audience are the service's business).
class JWTDecoder {
public:
    class DecodingError : public CommonKit::Error {
    public:
        enum class Code { jsonDecodingFailed, invalidStructure, base64DecodingFailed };

        explicit DecodingError(Code code, QString underlying = {});
        Code code() const { return m_code; }
        QString errorDescription() const override;

    private:
        Code m_code;
        QString m_underlying;
    };

    // The raw JSON bytes of the middle (payload) segment.
    static QByteArray decodePayload(const QString& token);
    static JWTAccessTokenClaims decodeAccessToken(const QString& token);
};

} // namespace CommonAuth
