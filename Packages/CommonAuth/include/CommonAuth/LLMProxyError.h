#pragma once

#include <CommonKit/Error.h>

#include <QString>

#include <exception>
#include <utility>

namespace CommonAuth {

// The failures of every client that talks to the LLM proxy (chat, refine, speech-and-refine).
class LLMProxyError final : public CommonKit::Error {
public:
    // In this order (the order gives each case its code).
    enum class Kind {
        rateLimited,   // message(): HTTP 429
        serverError,   // statusCode(), message(): any other unsuccessful status
        decodingError, // underlying(): a successful reply whose body does not decode
        networkError,  // underlying(): transport failure
        notConfigured,
        unauthorized,
        invalidResponse,
    };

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

    Kind kind() const { return m_kind; }
    int statusCode() const { return m_statusCode; }
    QString message() const { return m_message; }
    std::exception_ptr underlying() const { return m_underlying; }

    QString errorDescription() const override;
    int errorCode() const override { return static_cast<int>(m_kind); }

private:
    explicit LLMProxyError(Kind kind, int statusCode = 0, QString message = {},
                           std::exception_ptr underlying = nullptr)
        : m_kind(kind)
        , m_statusCode(statusCode)
        , m_message(std::move(message))
        , m_underlying(std::move(underlying)) {}

    Kind m_kind;
    int m_statusCode;
    QString m_message;
    std::exception_ptr m_underlying;
};

} // namespace CommonAuth
