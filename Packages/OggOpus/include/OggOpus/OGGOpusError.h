#pragma once

#include <CommonKit/Error.h>

#include <cstdint>

namespace OggOpus {

// Every failure of the Ogg/Opus encoders and decoder. Codes and counts travel as the payload.
class OGGOpusError : public CommonKit::Error {
public:
    enum class Code {
        encoderCreationFailed,
        bitrateSetFailed,
        encodeFailed,
        unsupportedChannelCount,
        unsupportedMappingFamily,
        decoderCreationFailed,
        decodeFailed,
        oggStreamInitFailed,
        noSamples,
        invalidOggData,
        missingOpusHead,
        missingEndOfStream,
        decodedAudioTooLarge,
    };

    explicit OGGOpusError(Code code, std::int64_t value = 0)
        : m_code(code)
        , m_value(value) {}

    Code code() const { return m_code; }
    // The codec's error code, the channel count or the mapping family; 0 for cases without a payload.
    std::int64_t value() const { return m_value; }

    QString errorDescription() const override;

    friend bool operator==(const OGGOpusError& a, const OGGOpusError& b) {
        return a.m_code == b.m_code && a.m_value == b.m_value;
    }

private:
    Code m_code;
    std::int64_t m_value;
};

} // namespace OggOpus
