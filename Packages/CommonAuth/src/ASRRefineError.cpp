#include <CommonAuth/ASRRefineError.h>

#include <utility>

namespace CommonAuth {

ASRRefineError ASRRefineError::unsupported(QString reason) {
    ASRRefineError error(Kind::unsupported);
    error.m_reason = std::move(reason);
    return error;
}

ASRRefineError ASRRefineError::proxy(LLMProxyError proxyError) {
    ASRRefineError error(Kind::proxy);
    error.m_proxyError.emplace(std::move(proxyError));
    return error;
}

QString ASRRefineError::errorDescription() const {
    switch (m_kind) {
    case Kind::unsupported:
        return QStringLiteral("ASR-Refine unavailable (") + m_reason + QLatin1Char(')');
    case Kind::proxy:
        return m_proxyError->errorDescription();
    case Kind::notConfigured:
        return QStringLiteral("ASR-Refine client not configured");
    case Kind::stillProcessing:
        break;
    }
    return QStringLiteral("ASR-Refine still processing");
}

QString ASRRefineError::stableReason() const {
    switch (m_kind) {
    case Kind::unsupported:
        return QStringLiteral("unsupported_") + m_reason;
    case Kind::notConfigured:
        return QStringLiteral("not_configured");
    case Kind::stillProcessing:
        return QStringLiteral("still_processing");
    case Kind::proxy:
        break;
    }
    switch (m_proxyError->kind()) {
    case LLMProxyError::Kind::rateLimited:
        return QStringLiteral("rate_limited");
    case LLMProxyError::Kind::serverError:
        return QStringLiteral("server_%1").arg(m_proxyError->statusCode());
    case LLMProxyError::Kind::decodingError:
        return QStringLiteral("decoding_error");
    case LLMProxyError::Kind::networkError:
        return QStringLiteral("network_error");
    case LLMProxyError::Kind::notConfigured:
        return QStringLiteral("proxy_not_configured");
    case LLMProxyError::Kind::unauthorized:
        return QStringLiteral("unauthorized");
    case LLMProxyError::Kind::invalidResponse:
        break;
    }
    return QStringLiteral("invalid_response");
}

bool ASRRefineError::shouldFallBackToLegacy() const {
    switch (m_kind) {
    case Kind::unsupported:
    case Kind::notConfigured:
        return true;
    case Kind::stillProcessing:
        return false;
    case Kind::proxy:
        break;
    }
    return m_proxyError->kind() == LLMProxyError::Kind::notConfigured ||
           (m_proxyError->kind() == LLMProxyError::Kind::serverError && m_proxyError->statusCode() == 500);
}

} // namespace CommonAuth
