#pragma once

#include <cstdint>

namespace OggOpus {

// Encoder settings: target bit rate (bit/s), channel count, and the codec's application constant.
struct OGGOpusConfig {
    std::int32_t bitrate = 32000;
    std::int32_t channels = 1;
    std::int32_t application = 2048; // OPUS_APPLICATION_VOIP

    // 32 kbit/s mono voice: what every recording and streaming session uses.
    static const OGGOpusConfig speech;
    // 24 kbit/s mono voice.
    static const OGGOpusConfig speechCompact;

    friend bool operator==(const OGGOpusConfig&, const OGGOpusConfig&) = default;
};

inline constexpr OGGOpusConfig OGGOpusConfig::speech{32000, 1, 2048};
inline constexpr OGGOpusConfig OGGOpusConfig::speechCompact{24000, 1, 2048};

} // namespace OggOpus
