#include <OggOpus/OGGOpusError.h>

namespace OggOpus {

QString OGGOpusError::errorDescription() const {
    const QString value = QString::number(m_value);
    switch (m_code) {
    case Code::encoderCreationFailed:
        return QStringLiteral("Failed to create Opus encoder (error: %1)").arg(value);
    case Code::bitrateSetFailed:
        return QStringLiteral("Failed to set Opus bitrate (error: %1)").arg(value);
    case Code::encodeFailed:
        return QStringLiteral("Opus encoding failed (error: %1)").arg(value);
    case Code::unsupportedChannelCount:
        return QStringLiteral("Unsupported Opus channel count: %1").arg(value);
    case Code::unsupportedMappingFamily:
        return QStringLiteral("Unsupported Opus mapping family: %1").arg(value);
    case Code::decoderCreationFailed:
        return QStringLiteral("Failed to create Opus decoder (error: %1)").arg(value);
    case Code::decodeFailed:
        return QStringLiteral("Opus decoding failed (error: %1)").arg(value);
    case Code::oggStreamInitFailed:
        return QStringLiteral("Failed to initialize OGG stream");
    case Code::noSamples:
        return QStringLiteral("No audio samples provided");
    case Code::invalidOggData:
        return QStringLiteral("Invalid OGG/Opus data");
    case Code::missingOpusHead:
        return QStringLiteral("Missing OpusHead packet");
    case Code::missingEndOfStream:
        return QStringLiteral("Missing OGG/Opus end-of-stream page");
    case Code::decodedAudioTooLarge:
        return QStringLiteral("Decoded audio is too large");
    }
    return QStringLiteral("Ogg/Opus error");
}

} // namespace OggOpus
