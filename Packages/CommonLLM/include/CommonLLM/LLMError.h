#pragma once

#include <CommonKit/Error.h>
#include <CommonLLM/ProviderType.h>

#include <QString>

#include <optional>

namespace CommonKit {
class URLError;
}

namespace CommonLLM {

// The one failure type of the LLM client library.
class LLMError final : public CommonKit::Error {
public:
    // In this order (the order gives each case its code).
    enum class Kind {
        invalidRequest,         // message()
        networkError,           // message()
        serverError,            // statusCode(), message()
        streamingError,         // message()
        decodingError,          // message()
        encodingError,          // message()
        rateLimited,            // retryAfter(): seconds, when the service said
        contentFiltered,        // message(): the reason
        unknown,                // message()
        providerNotAvailable,   // provider()
        capabilityNotSupported, // message(): the missing capability
        providerSwitchFailed,   // switchFrom(), provider() (the target), message() (the reason)
        providerNotConfigured,
        cancelled,
        timeout,
        // The service refused the credential (status 401): no retry helps until the user signs in again.
        // Last, so that the codes of the other cases stay as stored.
        unauthorized, // statusCode() 401, message()
    };

    static LLMError invalidRequest(QString message) {
        return LLMError(Kind::invalidRequest, std::move(message));
    }
    static LLMError networkError(QString message) { return LLMError(Kind::networkError, std::move(message)); }
    static LLMError serverError(int statusCode, QString message);
    static LLMError streamingError(QString message) {
        return LLMError(Kind::streamingError, std::move(message));
    }
    static LLMError decodingError(QString message) {
        return LLMError(Kind::decodingError, std::move(message));
    }
    static LLMError encodingError(QString message) {
        return LLMError(Kind::encodingError, std::move(message));
    }
    static LLMError rateLimited(std::optional<double> retryAfter = std::nullopt);
    static LLMError contentFiltered(QString reason) {
        return LLMError(Kind::contentFiltered, std::move(reason));
    }
    static LLMError unknown(QString message) { return LLMError(Kind::unknown, std::move(message)); }
    static LLMError providerNotAvailable(ProviderType provider);
    static LLMError capabilityNotSupported(QString capability) {
        return LLMError(Kind::capabilityNotSupported, std::move(capability));
    }
    static LLMError providerSwitchFailed(std::optional<ProviderType> from, ProviderType to, QString reason);
    static LLMError providerNotConfigured() { return LLMError(Kind::providerNotConfigured); }
    static LLMError cancelled() { return LLMError(Kind::cancelled); }
    static LLMError timeout() { return LLMError(Kind::timeout); }
    static LLMError unauthorized(QString message);

    // A failed network request as the library reports it.
    static LLMError from(const CommonKit::URLError& error);

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }
    int statusCode() const { return m_statusCode; }
    std::optional<double> retryAfter() const { return m_retryAfter; }
    std::optional<ProviderType> provider() const { return m_provider; }
    // The provider a failed switch started from.
    std::optional<ProviderType> switchFrom() const { return m_from; }

    QString errorDescription() const override;
    std::optional<QString> recoverySuggestion() const;
    int errorCode() const override { return static_cast<int>(m_kind); }

    // Whether repeating the request may succeed.
    bool isRetryable() const;
    // Whether the caller's own input was at fault.
    bool isUserError() const;

    friend bool operator==(const LLMError& a, const LLMError& b);

private:
    explicit LLMError(Kind kind, QString message = {})
        : m_kind(kind)
        , m_message(std::move(message)) {}

    // The whole seconds of retryAfter, when it is finite and in range.
    std::optional<qint64> wholeRetrySeconds() const;

    Kind m_kind;
    QString m_message;
    int m_statusCode = 0;
    std::optional<double> m_retryAfter;
    std::optional<ProviderType> m_provider;
    std::optional<ProviderType> m_from;
};

} // namespace CommonLLM
