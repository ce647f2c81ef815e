#pragma once

#include <TessimarCore/Services/Audio/PCMStreamFormat.h>

#include <cstdint>
#include <span>

namespace TessimarCore {

// One buffer of captured audio: its data (may be absent), its size and how many channels it interleaves.
struct PCMBuffer {
    const void* data = nullptr;
    std::uint32_t byteSize = 0;
    std::uint32_t channels = 0;
};

// Averages the channels of captured PCM into mono float (-1...1). Reads signed 8/16/24/32-bit integers
// of either byte order and little-endian 32-bit float, interleaved or one buffer per channel.
namespace PulsePCMDownmixer {

// False (output undefined) for a format it does not read, 0 frames, too small an output, an empty
// buffer list, or buffers shorter than the frames claim.
bool downmixToMonoFloat32(std::span<const PCMBuffer> buffers, const PCMStreamFormat& format,
                          std::uint32_t frameCount, float* output, std::uint32_t outputCapacityFrames);

} // namespace PulsePCMDownmixer
} // namespace TessimarCore
