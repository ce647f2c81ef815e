#include <TessimarCore/Services/Audio/PulseAudioBufferLayout.h>
#include <TessimarCore/Services/Audio/PulsePCMDownmixer.h>

#include <cstring>
#include <limits>
#include <pulse/sample.h>

namespace TessimarCore {

std::optional<PCMStreamFormat> PCMStreamFormat::fromPulse(int sampleFormat, std::uint32_t rate,
                                                          std::uint8_t channels) {
    PCMStreamFormat format;
    format.sampleRate = rate;
    format.channelsPerFrame = channels;
    std::uint32_t bytes = 0;
    switch (sampleFormat) {
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
        bytes = 2;
        format.formatFlags = PCMStreamFormat::isSignedInteger;
        break;
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
        bytes = 3;
        format.formatFlags = PCMStreamFormat::isSignedInteger;
        break;
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
        bytes = 4;
        format.formatFlags = PCMStreamFormat::isSignedInteger;
        break;
    case PA_SAMPLE_FLOAT32LE:
        bytes = 4;
        format.formatFlags = PCMStreamFormat::isFloat;
        break;
    default:
        return std::nullopt;
    }
    if (sampleFormat == PA_SAMPLE_S16BE || sampleFormat == PA_SAMPLE_S24BE || sampleFormat == PA_SAMPLE_S32BE)
        format.formatFlags |= PCMStreamFormat::isBigEndian;
    format.formatFlags |= PCMStreamFormat::isPacked;
    format.bitsPerChannel = bytes * 8;
    format.bytesPerFrame = bytes * channels;
    return format;
}

std::optional<PulseAudioBufferLayout> PulseAudioBufferLayout::make(const PCMStreamFormat& format,
                                                                   std::uint32_t frameCount) {
    if (frameCount == 0 || format.channelsPerFrame == 0 || format.bytesPerFrame == 0)
        return std::nullopt;
    constexpr auto limit = std::numeric_limits<std::int64_t>::max();
    PulseAudioBufferLayout layout;
    layout.bytesPerBuffer = std::int64_t(frameCount) * format.bytesPerFrame; // cannot overflow 64 bits
    layout.isNonInterleaved = (format.formatFlags & PCMStreamFormat::isNonInterleaved) != 0;
    layout.bufferCount = layout.isNonInterleaved ? format.channelsPerFrame : 1;
    layout.channelsPerBuffer = layout.isNonInterleaved ? 1 : format.channelsPerFrame;
    if (layout.bytesPerBuffer > limit / layout.bufferCount)
        return std::nullopt;
    layout.totalByteCount = layout.bytesPerBuffer * layout.bufferCount;
    return layout;
}

namespace {

float readSample(const unsigned char* at, std::uint32_t bytes, bool isFloat, bool bigEndian) {
    if (isFloat) {
        float value;
        std::memcpy(&value, at, 4);
        return value;
    }
    switch (bytes) {
    case 1:
        return float(static_cast<std::int8_t>(at[0])) / 127.0f;
    case 2: {
        const std::uint16_t raw =
            bigEndian ? std::uint16_t((at[0] << 8) | at[1]) : std::uint16_t(at[0] | (at[1] << 8));
        return float(static_cast<std::int16_t>(raw)) / 32767.0f;
    }
    case 3: {
        std::uint32_t raw =
            bigEndian ? (std::uint32_t(at[0]) << 16) | (std::uint32_t(at[1]) << 8) | at[2]
                      : std::uint32_t(at[0]) | (std::uint32_t(at[1]) << 8) | (std::uint32_t(at[2]) << 16);
        if (raw & 0x800000)
            raw |= 0xFF000000u;
        return float(static_cast<std::int32_t>(raw)) / 8388607.0f;
    }
    default: {
        std::uint32_t raw = bigEndian ? (std::uint32_t(at[0]) << 24) | (std::uint32_t(at[1]) << 16) |
                                            (std::uint32_t(at[2]) << 8) | at[3]
                                      : std::uint32_t(at[0]) | (std::uint32_t(at[1]) << 8) |
                                            (std::uint32_t(at[2]) << 16) | (std::uint32_t(at[3]) << 24);
        return float(double(static_cast<std::int32_t>(raw)) * (1.0 / 2147483648.0));
    }
    }
}

} // namespace

bool PulsePCMDownmixer::downmixToMonoFloat32(std::span<const PCMBuffer> buffers,
                                             const PCMStreamFormat& format, std::uint32_t frameCount,
                                             float* output, std::uint32_t outputCapacityFrames) {
    const std::uint32_t flags = format.formatFlags;
    const bool isFloat = flags & PCMStreamFormat::isFloat;
    const bool isSigned = flags & PCMStreamFormat::isSignedInteger;
    const bool bigEndian = flags & PCMStreamFormat::isBigEndian;
    const std::uint32_t bits = format.bitsPerChannel;
    if (!format.isLinearPCM || frameCount == 0 || !output || outputCapacityFrames < frameCount ||
        format.channelsPerFrame == 0 || format.bytesPerFrame == 0 || bits == 0 || bits % 8 != 0 ||
        (!isFloat && !isSigned) || (bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
        (isFloat && (bigEndian || bits != 32)) || buffers.empty())
        return false;
    const std::uint32_t sampleBytes = bits / 8;

    if (flags & PCMStreamFormat::isNonInterleaved) {
        const std::size_t usable = std::min<std::size_t>(buffers.size(), format.channelsPerFrame);
        for (std::uint32_t i = 0; i < frameCount; ++i) {
            const std::uint64_t offset = std::uint64_t(i) * format.bytesPerFrame;
            float sum = 0;
            int counted = 0;
            for (std::size_t b = 0; b < usable; ++b) {
                if (!buffers[b].data)
                    continue;
                if (buffers[b].byteSize < offset + sampleBytes)
                    return false;
                sum += readSample(static_cast<const unsigned char*>(buffers[b].data) + offset, sampleBytes,
                                  isFloat, bigEndian);
                ++counted;
            }
            if (counted == 0)
                return false;
            output[i] = sum / float(counted);
        }
        return true;
    }

    const PCMBuffer& buffer = buffers[0];
    if (!buffer.data)
        return false;
    const auto* data = static_cast<const unsigned char*>(buffer.data);
    const std::uint32_t channels = format.channelsPerFrame;
    const std::uint64_t lastEnd =
        std::uint64_t(frameCount - 1) * format.bytesPerFrame + std::uint64_t(channels) * sampleBytes;
    if (lastEnd > buffer.byteSize)
        return false;
    for (std::uint32_t i = 0; i < frameCount; ++i) {
        const unsigned char* frame = data + std::uint64_t(i) * format.bytesPerFrame;
        float sum = 0;
        for (std::uint32_t c = 0; c < channels; ++c)
            sum += readSample(frame + c * sampleBytes, sampleBytes, isFloat, bigEndian);
        output[i] = sum / float(channels);
    }
    return true;
}

} // namespace TessimarCore
