#include <Shared/Analytics/AnalyticsErrorType.h>

#include <array>

namespace OrvoKeyboard {

QString rawValue(AnalyticsErrorType type) {
    switch (type) {
    case AnalyticsErrorType::network:
        return QStringLiteral("network");
    case AnalyticsErrorType::timeout:
        return QStringLiteral("timeout");
    case AnalyticsErrorType::rateLimited:
        return QStringLiteral("rate_limit");
    case AnalyticsErrorType::auth:
        return QStringLiteral("auth");
    case AnalyticsErrorType::serverError:
        return QStringLiteral("server_error");
    case AnalyticsErrorType::noSpeech:
        return QStringLiteral("no_speech");
    case AnalyticsErrorType::audioError:
        return QStringLiteral("audio");
    case AnalyticsErrorType::unknown:
        return QStringLiteral("unknown");
    }
    return QStringLiteral("unknown");
}

std::optional<AnalyticsErrorType> analyticsErrorTypeFromRawValue(const QString& value) {
    constexpr std::array types{AnalyticsErrorType::network,     AnalyticsErrorType::timeout,
                               AnalyticsErrorType::rateLimited, AnalyticsErrorType::auth,
                               AnalyticsErrorType::serverError, AnalyticsErrorType::noSpeech,
                               AnalyticsErrorType::audioError,  AnalyticsErrorType::unknown};
    for (const AnalyticsErrorType type : types) {
        if (rawValue(type) == value)
            return type;
    }
    return std::nullopt;
}

} // namespace OrvoKeyboard
