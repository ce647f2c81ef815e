#pragma once

#include <CommonAuth/ServiceError.h>

#include <QString>

#include <exception>
#include <utility>

namespace CommonAuth {

// The cases of LLMProxyError, in this order (the order gives each case its code).
enum class LLMProxyErrorKind {
    rateLimited,   // message(): HTTP 429
    serverError,   // statusCode(), message(): any other unsuccessful status
    decodingError, // underlying(): a successful reply whose body does not decode
    networkError,  // underlying(): transport failure
    notConfigured,
    unauthorized,
    invalidResponse,
};

// The failures of every client that talks to the LLM proxy (chat, refine, speech-and-refine).
class LLMProxyError final : public ServiceError<LLMProxyErrorKind> {
public:
    using Kind = LLMProxyErrorKind;

    static LLMProxyError rateLimited(QString message) {
        return LLMProxyError(Kind::rateLimited, 0, std::move(message));
    }
    static LLMProxyError serverError(int statusCode, QString message) {
        return LLMProxyError(Kind::serverError, statusCode, std::move(message));
    }
    static LLMProxyError decodingError(std::exception_ptr underlying) {
        return LLMProxyError(Kind::decodingError, 0, {}, std::move(underlying));
    }
    static LLMProxyError networkError(std::exception_ptr underlying) {
        return LLMProxyError(Kind::networkError, 0, {}, std::move(underlying));
    }
    static LLMProxyError notConfigured() { return LLMProxyError(Kind::notConfigured); }
    static LLMProxyError unauthorized() { return LLMProxyError(Kind::unauthorized); }
    static LLMProxyError invalidResponse() { return LLMProxyError(Kind::invalidResponse); }

    QString errorDescription() const override;

private:
    using ServiceError::ServiceError;
};

} // namespace CommonAuth
