#include "OpusOggWriter.h"

#include <OggOpus/OGGOpusError.h>
#include <OggOpus/OGGOpusStreamEncoder.h>

#include <array>

namespace OggOpus {

OGGOpusStreamEncoder::OGGOpusStreamEncoder(double sampleRate, const OGGOpusConfig& config)
    : m_config(config) {
    m_writer = std::make_unique<OpusOggWriter>(sampleRate, config, m_headerData);
}

OGGOpusStreamEncoder::~OGGOpusStreamEncoder() = default;

QByteArray OGGOpusStreamEncoder::encode(std::span<const float> chunk) {
    if (m_finalized)
        throw OGGOpusError(OGGOpusError::Code::encodeFailed, -1);
    QByteArray output;
    if (chunk.empty())
        return output;
    const auto frameValues = static_cast<std::size_t>(m_writer->frameValues());
    for (std::size_t offset = 0; offset < chunk.size(); offset += frameValues)
        m_writer->writeFrame(chunk.subspan(offset, std::min(chunk.size() - offset, frameValues)), false,
                             output);
    m_writer->flush(output);
    return output;
}

QByteArray OGGOpusStreamEncoder::finalize() {
    QByteArray output;
    if (m_finalized)
        return output;
    m_finalized = true;
    m_writer->writeFrame({}, true, output);
    return output;
}

} // namespace OggOpus
