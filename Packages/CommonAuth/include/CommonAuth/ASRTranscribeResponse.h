#pragma once

#include <CommonAuth/ASRUsage.h>
#include <CommonAuth/JsonReader.h>

#include <QString>

#include <optional>

namespace CommonAuth {

// The reply of a successful transcription.
struct ASRTranscribeResponse {
    QString transcription;
    std::optional<QString> refinedText;
    std::optional<QString> language;
    std::optional<QString> emotion;
    ASRUsage usage;

    // The refined text when present (even empty), else the transcript.
    QString bestText() const { return refinedText.value_or(transcription); }

    static ASRTranscribeResponse fromJson(const JsonReader& reader);
};

} // namespace CommonAuth
