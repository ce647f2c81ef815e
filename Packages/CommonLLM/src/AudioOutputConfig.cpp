#include <CommonLLM/AudioOutputConfig.h>

namespace CommonLLM {

namespace {

constexpr AudioOutputConfig::Voice allVoices[] = {
    AudioOutputConfig::Voice::alloy, AudioOutputConfig::Voice::echo, AudioOutputConfig::Voice::fable,
    AudioOutputConfig::Voice::onyx,  AudioOutputConfig::Voice::nova, AudioOutputConfig::Voice::shimmer};
constexpr AudioOutputConfig::Format allFormats[] = {
    AudioOutputConfig::Format::wav, AudioOutputConfig::Format::mp3,  AudioOutputConfig::Format::opus,
    AudioOutputConfig::Format::aac, AudioOutputConfig::Format::flac, AudioOutputConfig::Format::pcm16};

} // namespace

QString AudioOutputConfig::rawValue(Voice voice) {
    switch (voice) {
    case Voice::alloy:
        return QStringLiteral("alloy");
    case Voice::echo:
        return QStringLiteral("echo");
    case Voice::fable:
        return QStringLiteral("fable");
    case Voice::onyx:
        return QStringLiteral("onyx");
    case Voice::nova:
        return QStringLiteral("nova");
    case Voice::shimmer:
        break;
    }
    return QStringLiteral("shimmer");
}

QString AudioOutputConfig::rawValue(Format format) {
    switch (format) {
    case Format::wav:
        return QStringLiteral("wav");
    case Format::mp3:
        return QStringLiteral("mp3");
    case Format::opus:
        return QStringLiteral("opus");
    case Format::aac:
        return QStringLiteral("aac");
    case Format::flac:
        return QStringLiteral("flac");
    case Format::pcm16:
        break;
    }
    return QStringLiteral("pcm16");
}

std::optional<AudioOutputConfig::Voice> AudioOutputConfig::voiceFromRawValue(const QString& rawValue) {
    for (const Voice voice : allVoices) {
        if (AudioOutputConfig::rawValue(voice) == rawValue)
            return voice;
    }
    return std::nullopt;
}

std::optional<AudioOutputConfig::Format> AudioOutputConfig::formatFromRawValue(const QString& rawValue) {
    for (const Format format : allFormats) {
        if (AudioOutputConfig::rawValue(format) == rawValue)
            return format;
    }
    return std::nullopt;
}

QJsonObject AudioOutputConfig::toJson() const {
    return QJsonObject{{QStringLiteral("voice"), voice}, {QStringLiteral("format"), format}};
}

AudioOutputConfig AudioOutputConfig::fromJson(const CommonAuth::JsonReader& reader) {
    return {reader.requiredString(QStringLiteral("voice")), reader.requiredString(QStringLiteral("format"))};
}

} // namespace CommonLLM
