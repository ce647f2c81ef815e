#pragma once

#include <CommonAuth/JsonReader.h>

#include <optional>

namespace CommonAuth {

// Counters the service reports with a transcription.
struct ASRUsage {
    std::optional<qint64> asrSeconds;
    qint64 asrTokens = 0;
    qint64 refineTokens = 0;
    qint64 totalTokens = 0;

    static ASRUsage fromJson(const JsonReader& reader);
    friend bool operator==(const ASRUsage&, const ASRUsage&) = default;
};

} // namespace CommonAuth
