#pragma once

#include <TessimarCore/Services/Audio/PCMStreamFormat.h>

#include <cstdint>
#include <optional>

namespace TessimarCore {

// How one buffer of N frames of a format is laid out: buffers, bytes per buffer and channels in each.
struct PulseAudioBufferLayout {
    std::int64_t bufferCount = 0;
    std::int64_t bytesPerBuffer = 0;
    std::int64_t totalByteCount = 0;
    std::uint32_t channelsPerBuffer = 0;
    bool isNonInterleaved = false;

    // Nothing for 0 frames, 0 channels or bytes per frame, or a size past the signed 64-bit range.
    static std::optional<PulseAudioBufferLayout> make(const PCMStreamFormat& format,
                                                      std::uint32_t frameCount);

    friend bool operator==(const PulseAudioBufferLayout&, const PulseAudioBufferLayout&) = default;
};

} // namespace TessimarCore
