#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace TessimarCore {

// The speech service's refinement of a streamed transcript.
struct StreamingRefineResult {
    struct Usage {
        std::optional<qint64> inputTokens;
        std::optional<qint64> outputTokens;
        std::optional<qint64> totalTokens;
        friend bool operator==(const Usage&, const Usage&) = default;
    };

    QString refinedText;
    std::optional<QString> promptVersion;
    std::optional<QString> modelUsed;
    std::optional<QString> requestId;
    std::optional<Usage> usage;
    // Seconds.
    std::optional<double> elapsedDuration;

    friend bool operator==(const StreamingRefineResult&, const StreamingRefineResult&) = default;
};

} // namespace TessimarCore
