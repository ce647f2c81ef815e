#pragma once

#include <QString>

#include <optional>

namespace OrvoKeyboard {

// The class of a dictation failure as analytics reports it ("error_type").
enum class AnalyticsErrorType {
    network,
    timeout,
    rateLimited,
    auth,
    serverError,
    noSpeech,
    audioError,
    unknown
};

// "network", "timeout", "rate_limit", "auth", "server_error", "no_speech", "audio" or "unknown".
QString rawValue(AnalyticsErrorType type);
std::optional<AnalyticsErrorType> analyticsErrorTypeFromRawValue(const QString& rawValue);

} // namespace OrvoKeyboard
