#pragma once

#include <CommonAuth/JsonReader.h>

#include <QJsonObject>
#include <QString>

#include <optional>

namespace CommonLLM {

// Voice and format of spoken output. The fields hold any names; Voice and Format name the known ones.
struct AudioOutputConfig {
    enum class Voice { alloy, echo, fable, onyx, nova, shimmer };
    enum class Format { wav, mp3, opus, aac, flac, pcm16 };

    QString voice;
    QString format;

    static AudioOutputConfig make(Voice voice, Format format) { return {rawValue(voice), rawValue(format)}; }

    static QString rawValue(Voice voice);
    static QString rawValue(Format format);
    static std::optional<Voice> voiceFromRawValue(const QString& rawValue);
    static std::optional<Format> formatFromRawValue(const QString& rawValue);

    // {"voice": ..., "format": ...}; both keys required on reading.
    QJsonObject toJson() const;
    static AudioOutputConfig fromJson(const CommonAuth::JsonReader& reader);

    friend bool operator==(const AudioOutputConfig&, const AudioOutputConfig&) = default;
};

} // namespace CommonLLM
