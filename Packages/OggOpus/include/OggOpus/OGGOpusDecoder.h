#pragma once

#include <OggOpus/OGGOpusDecodedAudio.h>
#include <OggOpus/OGGOpusStreamInfo.h>

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <optional>

namespace OggOpus {

// A strict decoder of one single-stream Ogg Opus file (one or two channels, mapping family 0) held in
// memory, to 48 kHz float. A truncated stream, a gap, a missing end-of-stream page or a final granule
// position that disagrees with the audio is rejected as a whole. Stateless; calls may run concurrently.
class OGGOpusDecoder {
public:
    using Consumer = std::function<void(const OGGOpusDecodedAudio&)>;

    OGGOpusDecoder() = default;

    // Hands the audio of every page to `consume`, in order. With `maxFrameCount`, a page that would take
    // the total past it throws decodedAudioTooLarge before it is handed over. Throws OGGOpusError or what
    // the consumer throws; chunks already delivered stay delivered.
    OGGOpusStreamInfo decodeChunks(const QByteArray& data, std::optional<std::int64_t> maxFrameCount,
                                   const Consumer& consume) const;

    // Everything at once; `maxSampleCount` counts the values of all channels.
    OGGOpusDecodedAudio decode(const QByteArray& data,
                               std::optional<std::int64_t> maxSampleCount = std::nullopt) const;
};

} // namespace OggOpus
