// The Ogg/Opus decoder on a whole file held in memory.
#include "FuzzInput.h"

#include <OggOpus/OGGOpusDecoder.h>
#include <OggOpus/OGGOpusEncoder.h>
#include <OggOpus/OGGOpusError.h>

namespace {

// Ten minutes of stereo: more than the longest recording the programs keep.
constexpr std::int64_t maxSamples = std::int64_t(48000) * 600 * 2;
// Re-encoding is slow; a second of audio is enough to show the stream survives it.
constexpr std::size_t maxReencodedSamples = 48000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace OggOpus;
    const QByteArray bytes = FuzzInput::bytes(data, size);
    const OGGOpusDecoder decoder;
    OGGOpusDecodedAudio audio;
    try {
        audio = decoder.decode(bytes, maxSamples);
    } catch (const OGGOpusError&) {
        return 0;
    }

    // Whatever decodes whole decodes the same page by page, and its frame count is what it delivered.
    std::int64_t delivered = 0;
    const OGGOpusStreamInfo info =
        decoder.decodeChunks(bytes, std::nullopt, [&](const OGGOpusDecodedAudio& chunk) {
            FuzzInput::check(chunk.channels == audio.channels, "chunk channels");
            delivered += static_cast<std::int64_t>(chunk.samples.size()) / chunk.channels;
        });
    FuzzInput::check(info.channels == audio.channels && info.frameCount == delivered, "stream info");
    FuzzInput::check(delivered * audio.channels == static_cast<std::int64_t>(audio.samples.size()),
                     "frame count");

    // Decoded audio encodes to a stream that decodes again. Its length differs: the encoder pads the last
    // packet and its stream starts with the codec's own pre-skip.
    if (audio.samples.empty() || audio.samples.size() > maxReencodedSamples)
        return 0;
    OGGOpusConfig config = OGGOpusConfig::speech;
    config.channels = audio.channels;
    const QByteArray again = OGGOpusEncoder().encode(audio.samples, audio.sampleRate, config);
    FuzzInput::check(decoder.decode(again).channels == audio.channels, "re-encoded stream decodes");
    return 0;
}
