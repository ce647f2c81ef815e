#include <CommonKit/URLError.h>
#include <CommonLLM/LLMError.h>

#include <cmath>
#include <limits>

namespace CommonLLM {

LLMError LLMError::serverError(int statusCode, QString message) {
    LLMError error(Kind::serverError, std::move(message));
    error.m_statusCode = statusCode;
    return error;
}

LLMError LLMError::unauthorized(QString message) {
    LLMError error(Kind::unauthorized, std::move(message));
    error.m_statusCode = 401;
    return error;
}

LLMError LLMError::rateLimited(std::optional<double> retryAfter) {
    LLMError error(Kind::rateLimited);
    error.m_retryAfter = retryAfter;
    return error;
}

LLMError LLMError::providerNotAvailable(ProviderType provider) {
    LLMError error(Kind::providerNotAvailable);
    error.m_provider = provider;
    return error;
}

LLMError LLMError::providerSwitchFailed(std::optional<ProviderType> from, ProviderType to, QString reason) {
    LLMError error(Kind::providerSwitchFailed, std::move(reason));
    error.m_from = from;
    error.m_provider = to;
    return error;
}

LLMError LLMError::from(const CommonKit::URLError& error) {
    if (error.isTimedOut())
        return timeout();
    if (error.isCancelled())
        return cancelled();
    if (error.isNotConnected() || error.isConnectionLost())
        return networkError(QStringLiteral("No internet connection"));
    return networkError(error.errorDescription());
}

std::optional<qint64> LLMError::wholeRetrySeconds() const {
    if (!m_retryAfter || !std::isfinite(*m_retryAfter))
        return std::nullopt;
    const double truncated = std::trunc(*m_retryAfter);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (truncated >= 9223372036854775808.0 || truncated < -9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(truncated);
}

QString LLMError::errorDescription() const {
    switch (m_kind) {
    case Kind::invalidRequest:
        return QStringLiteral("Invalid request: ") + m_message;
    case Kind::networkError:
        return QStringLiteral("Network error: ") + m_message;
    case Kind::serverError:
    case Kind::unauthorized:
        return QStringLiteral("Server error (%1): ").arg(m_statusCode) + m_message;
    case Kind::streamingError:
        return QStringLiteral("Streaming error: ") + m_message;
    case Kind::decodingError:
        return QStringLiteral("Failed to decode response: ") + m_message;
    case Kind::encodingError:
        return QStringLiteral("Failed to encode request: ") + m_message;
    case Kind::rateLimited:
        if (const auto seconds = wholeRetrySeconds())
            return QStringLiteral("Rate limited. Retry after %1 seconds.").arg(*seconds);
        return QStringLiteral("Rate limited. Please try again later.");
    case Kind::contentFiltered:
        return QStringLiteral("Content was filtered: ") + m_message;
    case Kind::unknown:
        return QStringLiteral("Unknown error: ") + m_message;
    case Kind::providerNotAvailable:
        return QStringLiteral("Provider '") + m_provider->rawValue() + QStringLiteral("' is not available");
    case Kind::capabilityNotSupported:
        return QStringLiteral("Current provider does not support: ") + m_message;
    case Kind::providerSwitchFailed:
        return QStringLiteral("Failed to switch from '") +
               (m_from ? m_from->rawValue() : QStringLiteral("none")) + QStringLiteral("' to '") +
               m_provider->rawValue() + QStringLiteral("': ") + m_message;
    case Kind::providerNotConfigured:
        return QStringLiteral(
            "LLM Provider is not configured. Call LLMClient.shared.configure(provider:) first.");
    case Kind::cancelled:
        return QStringLiteral("Request was cancelled");
    case Kind::timeout:
        break;
    }
    return QStringLiteral("Request timed out");
}

std::optional<QString> LLMError::recoverySuggestion() const {
    switch (m_kind) {
    case Kind::networkError:
        return QStringLiteral("Check your internet connection and try again");
    case Kind::rateLimited:
        if (const auto seconds = wholeRetrySeconds())
            return QStringLiteral("Wait %1 seconds before retrying").arg(*seconds);
        return QStringLiteral("Wait a moment before retrying");
    case Kind::providerNotConfigured:
        return QStringLiteral("Configure a provider using LLMClient.shared.configure(provider:)");
    case Kind::timeout:
        return QStringLiteral("Try again with a shorter prompt or increase timeout");
    default:
        return std::nullopt;
    }
}

bool LLMError::isRetryable() const {
    switch (m_kind) {
    case Kind::networkError:
    case Kind::rateLimited:
    case Kind::timeout:
        return true;
    case Kind::serverError:
        return m_statusCode == 429 || m_statusCode >= 500;
    default:
        return false;
    }
}

bool LLMError::isUserError() const {
    return m_kind == Kind::invalidRequest || m_kind == Kind::contentFiltered;
}

bool operator==(const LLMError& a, const LLMError& b) {
    return a.m_kind == b.m_kind && a.m_message == b.m_message && a.m_statusCode == b.m_statusCode &&
           a.m_retryAfter == b.m_retryAfter && a.m_provider == b.m_provider && a.m_from == b.m_from;
}

} // namespace CommonLLM
