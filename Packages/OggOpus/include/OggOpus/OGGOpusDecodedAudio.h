#pragma once

#include <vector>

namespace OggOpus {

// Decoded float samples, interleaved by channel.
struct OGGOpusDecodedAudio {
    std::vector<float> samples;
    double sampleRate = 48000;
    int channels = 1;

    friend bool operator==(const OGGOpusDecodedAudio&, const OGGOpusDecodedAudio&) = default;
};

} // namespace OggOpus
