#pragma once

#include <cstdint>
#include <optional>

namespace TessimarCore {

// The layout of interleaved or planar linear PCM, as the capture path reads it. Flag values: float 0x1,
// big-endian 0x2, signed integer 0x4, packed 0x8, non-interleaved 0x20.
struct PCMStreamFormat {
    static constexpr std::uint32_t isFloat = 0x1;
    static constexpr std::uint32_t isBigEndian = 0x2;
    static constexpr std::uint32_t isSignedInteger = 0x4;
    static constexpr std::uint32_t isPacked = 0x8;
    static constexpr std::uint32_t isNonInterleaved = 0x20;

    bool isLinearPCM = true;
    double sampleRate = 0;
    std::uint32_t formatFlags = 0;
    std::uint32_t bytesPerFrame = 0; // per buffer: one channel's sample when non-interleaved
    std::uint32_t channelsPerFrame = 0;
    std::uint32_t bitsPerChannel = 0;

    // The layout of a PulseAudio sample spec (a pa_sample_format_t value); nothing for formats the
    // capture path does not read (unsigned 8-bit, A-law, mu-law, 24-in-32, big-endian float), which the
    // server is then asked to convert to float.
    static std::optional<PCMStreamFormat> fromPulse(int sampleFormat, std::uint32_t rate,
                                                    std::uint8_t channels);

    friend bool operator==(const PCMStreamFormat&, const PCMStreamFormat&) = default;
};

} // namespace TessimarCore
