#pragma once

#include <TessimarCore/Models/StreamingRefineResult.h>

#include <QString>

#include <optional>

namespace TessimarCore {

// What the stop's HTTP fallback learned besides its text; the HTTP winner copies it onto the service.
struct HTTPRaceTranscriptionMetadata {
    std::optional<QString> detectedLanguage;
    std::optional<QString> detectedEmotion;
    std::optional<double> ossRequestDuration;
    std::optional<double> ossUploadDuration;
    std::optional<double> ossTotalDuration;
    std::optional<QString> ossProvider;
    std::optional<double> asrNetworkDuration;
    std::optional<qint64> dictionaryCount;
    // "audio/" and the format name of the audio sent.
    QString audioFileType;
    qint64 audioFileSize = 0;
    // Always "asr-a" on this path: the model the HTTP winner reports.
    QString asrProviderRawValue;
    std::optional<StreamingRefineResult> refineResult;
    std::optional<QString> refineKind;
};

} // namespace TessimarCore
