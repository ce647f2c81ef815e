#pragma once

#include <CommonAuth/ServiceError.h>

#include <QString>

#include <exception>
#include <utility>

namespace CommonAuth {

// The cases of ASRError, in this order (the order gives each case its code).
enum class ASRErrorKind {
    badRequest,             // message()
    modelNotFound,          // message()
    providerNotFound,       // message()
    upstreamError,          // message()
    transcribeFailed,       // message()
    serverError,            // statusCode(), message()
    networkError,           // underlying()
    unsupportedAudioFormat, // message(): the rejected type or format
    notConfigured,
    unauthorized,
    serviceUnavailable,
    invalidResponse,
    base64InputNotSupported,
};

// The failures of the batch speech-recognition client.
class ASRError final : public ServiceError<ASRErrorKind> {
public:
    using Kind = ASRErrorKind;

    static ASRError badRequest(QString message) { return ASRError(Kind::badRequest, 0, std::move(message)); }
    static ASRError modelNotFound(QString message) {
        return ASRError(Kind::modelNotFound, 0, std::move(message));
    }
    static ASRError providerNotFound(QString message) {
        return ASRError(Kind::providerNotFound, 0, std::move(message));
    }
    static ASRError upstreamError(QString message) {
        return ASRError(Kind::upstreamError, 0, std::move(message));
    }
    static ASRError transcribeFailed(QString message) {
        return ASRError(Kind::transcribeFailed, 0, std::move(message));
    }
    static ASRError serverError(int statusCode, QString message) {
        return ASRError(Kind::serverError, statusCode, std::move(message));
    }
    static ASRError networkError(std::exception_ptr underlying) {
        return ASRError(Kind::networkError, 0, {}, std::move(underlying));
    }
    static ASRError unsupportedAudioFormat(QString format) {
        return ASRError(Kind::unsupportedAudioFormat, 0, std::move(format));
    }
    static ASRError notConfigured() { return ASRError(Kind::notConfigured); }
    static ASRError unauthorized() { return ASRError(Kind::unauthorized); }
    static ASRError serviceUnavailable() { return ASRError(Kind::serviceUnavailable); }
    static ASRError invalidResponse() { return ASRError(Kind::invalidResponse); }
    static ASRError base64InputNotSupported() { return ASRError(Kind::base64InputNotSupported); }

    QString errorDescription() const override;

    // Same case and equal payloads; a networkError equals nothing, not even itself.
    friend bool operator==(const ASRError& a, const ASRError& b);

private:
    using ServiceError::ServiceError;
};

} // namespace CommonAuth
