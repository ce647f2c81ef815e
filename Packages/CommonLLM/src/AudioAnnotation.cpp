#include <CommonLLM/AudioAnnotation.h>

namespace CommonLLM {

namespace {

constexpr AudioAnnotation::Emotion allEmotions[] = {
    AudioAnnotation::Emotion::neutral,  AudioAnnotation::Emotion::happy,
    AudioAnnotation::Emotion::sad,      AudioAnnotation::Emotion::angry,
    AudioAnnotation::Emotion::fearful,  AudioAnnotation::Emotion::disgusted,
    AudioAnnotation::Emotion::surprised};

} // namespace

std::optional<AudioAnnotation::Emotion> AudioAnnotation::emotionType() const {
    if (!emotion)
        return std::nullopt;
    for (const Emotion candidate : allEmotions) {
        if (rawValue(candidate) == *emotion)
            return candidate;
    }
    return std::nullopt;
}

QString AudioAnnotation::rawValue(Emotion emotion) {
    switch (emotion) {
    case Emotion::neutral:
        return QStringLiteral("neutral");
    case Emotion::happy:
        return QStringLiteral("happy");
    case Emotion::sad:
        return QStringLiteral("sad");
    case Emotion::angry:
        return QStringLiteral("angry");
    case Emotion::fearful:
        return QStringLiteral("fearful");
    case Emotion::disgusted:
        return QStringLiteral("disgusted");
    case Emotion::surprised:
        break;
    }
    return QStringLiteral("surprised");
}

QString AudioAnnotation::localizedDescription(Emotion emotion) {
    switch (emotion) {
    case Emotion::neutral:
        return QStringLiteral("中性");
    case Emotion::happy:
        return QStringLiteral("开心");
    case Emotion::sad:
        return QStringLiteral("悲伤");
    case Emotion::angry:
        return QStringLiteral("愤怒");
    case Emotion::fearful:
        return QStringLiteral("恐惧");
    case Emotion::disgusted:
        return QStringLiteral("厌恶");
    case Emotion::surprised:
        break;
    }
    return QStringLiteral("惊讶");
}

QJsonObject AudioAnnotation::toJson() const {
    QJsonObject object{{QStringLiteral("type"), type}};
    CommonAuth::insertIfPresent(object, QStringLiteral("language"), language);
    CommonAuth::insertIfPresent(object, QStringLiteral("emotion"), emotion);
    return object;
}

AudioAnnotation AudioAnnotation::fromJson(const CommonAuth::JsonReader& reader) {
    return {reader.requiredString(QStringLiteral("type")), reader.optionalString(QStringLiteral("language")),
            reader.optionalString(QStringLiteral("emotion"))};
}

} // namespace CommonLLM
