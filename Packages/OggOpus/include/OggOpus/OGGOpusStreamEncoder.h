#pragma once

#include <OggOpus/OGGOpusConfig.h>

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <span>

namespace OggOpus {

class OpusOggWriter;

// Encodes one live stream chunk by chunk: header() once, then the pages of every chunk (each chunk ends
// on a flushed page), then finalize() for the end-of-stream page. Used by one task at a time.
class OGGOpusStreamEncoder {
public:
    // Builds the header pages; throws OGGOpusError when the codec or the stream cannot be set up.
    OGGOpusStreamEncoder(double sampleRate, const OGGOpusConfig& config);
    OGGOpusStreamEncoder(const OGGOpusStreamEncoder&) = delete;
    OGGOpusStreamEncoder& operator=(const OGGOpusStreamEncoder&) = delete;
    ~OGGOpusStreamEncoder();

    // The OpusHead and OpusTags pages; the same bytes at any time.
    QByteArray header() const { return m_headerData; }

    // The pages of this chunk, cut into 20 ms frames (the last one completed with zeros); nothing is
    // carried over to the next chunk. An empty chunk gives nothing. Throws encodeFailed(-1) after
    // finalize().
    QByteArray encode(std::span<const float> chunk);

    // One silent frame carrying the end-of-stream flag; empty when already finalised.
    QByteArray finalize();

    bool isFinalized() const { return m_finalized; }
    OGGOpusConfig config() const { return m_config; }

private:
    const OGGOpusConfig m_config;
    QByteArray m_headerData;
    std::unique_ptr<OpusOggWriter> m_writer;
    bool m_finalized = false;
};

} // namespace OggOpus
