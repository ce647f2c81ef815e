#pragma once

#include <OggOpus/OGGOpusConfig.h>

#include <QByteArray>

#include <span>

namespace OggOpus {

// Encodes a whole buffer of float samples (interleaved when the config has two channels) into one
// complete Ogg Opus stream of 20 ms packets. Stateless; calls may run on any thread.
class OGGOpusEncoder {
public:
    OGGOpusEncoder() = default;

    // Throws OGGOpusError (noSamples for an empty buffer; codec failures otherwise).
    QByteArray encode(std::span<const float> samples, double sampleRate, const OGGOpusConfig& config) const;
};

} // namespace OggOpus
