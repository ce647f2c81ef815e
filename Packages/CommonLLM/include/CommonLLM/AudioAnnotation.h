#pragma once

#include <CommonAuth/JsonReader.h>

#include <QJsonObject>
#include <QString>

#include <optional>

namespace CommonLLM {

// A finding a model reports about the audio it was given ("audio_info": spoken language, emotion).
struct AudioAnnotation {
    // The emotion words a model may report.
    enum class Emotion { neutral, happy, sad, angry, fearful, disgusted, surprised };

    QString type;
    std::optional<QString> language;
    std::optional<QString> emotion;

    // The Emotion whose word equals `emotion` exactly; nothing for any other text.
    std::optional<Emotion> emotionType() const;

    static QString rawValue(Emotion emotion);
    static QString localizedDescription(Emotion emotion);

    QJsonObject toJson() const;
    static AudioAnnotation fromJson(const CommonAuth::JsonReader& reader);

    friend bool operator==(const AudioAnnotation&, const AudioAnnotation&) = default;
};

} // namespace CommonLLM
