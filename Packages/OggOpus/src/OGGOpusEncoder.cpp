#include "OpusOggWriter.h"

#include <OggOpus/OGGOpusEncoder.h>
#include <OggOpus/OGGOpusError.h>

namespace OggOpus {

QByteArray OGGOpusEncoder::encode(std::span<const float> samples, double sampleRate,
                                  const OGGOpusConfig& config) const {
    if (samples.empty())
        throw OGGOpusError(OGGOpusError::Code::noSamples);
    QByteArray output;
    OpusOggWriter writer(sampleRate, config, output);
    const auto frameValues = static_cast<std::size_t>(writer.frameValues());
    // Roughly the coded size, so the buffer grows once or twice rather than page by page.
    const double seconds = static_cast<double>(samples.size()) / (sampleRate * config.channels);
    output.reserve(output.size() + static_cast<qsizetype>(seconds * config.bitrate / 8 * 1.25) + 4096);
    for (std::size_t offset = 0; offset < samples.size(); offset += frameValues) {
        const std::size_t remaining = samples.size() - offset;
        writer.writeFrame(samples.subspan(offset, std::min(remaining, frameValues)), remaining <= frameValues,
                          output);
    }
    return output;
}

} // namespace OggOpus
