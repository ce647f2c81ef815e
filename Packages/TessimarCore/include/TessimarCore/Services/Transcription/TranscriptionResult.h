#pragma once

#include <QString>

#include <optional>

namespace TessimarCore {

// What a batch transcription of a whole recording returns; durations in seconds.
struct TranscriptionResult {
    QString text;
    std::optional<QString> detectedLanguage;
    std::optional<QString> detectedEmotion;
    std::optional<double> audioStopDuration;
    std::optional<double> audioSaveDuration;
    std::optional<double> ossRequestDuration;
    std::optional<double> ossUploadDuration;
    std::optional<double> ossTotalDuration;
    std::optional<QString> ossProvider;
    std::optional<double> asrNetworkDuration;
    // Dictionary terms sent with the request; absent when there were none.
    std::optional<qint64> dictionaryCount;

    friend bool operator==(const TranscriptionResult&, const TranscriptionResult&) = default;
};

} // namespace TessimarCore
