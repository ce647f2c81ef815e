#pragma once

#include <cstdint>

namespace OggOpus {

// What a whole decode delivered: frames are samples per channel after pre-skip and end trimming.
struct OGGOpusStreamInfo {
    double sampleRate = 48000;
    int channels = 1;
    std::int64_t frameCount = 0;

    friend bool operator==(const OGGOpusStreamInfo&, const OGGOpusStreamInfo&) = default;
};

} // namespace OggOpus
