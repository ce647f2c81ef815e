#pragma once

#include <OggOpus/OGGOpusConfig.h>

#include <QByteArray>

#include <cstdint>
#include <ogg/ogg.h>
#include <span>

struct OpusEncoder;

namespace OggOpus {

// The codec encoder and Ogg stream both encoders share: set-up with the two header pages, then 20 ms
// frames submitted as audio packets. Owns the encoder and the stream state; throws OGGOpusError.
class OpusOggWriter {
public:
    static constexpr int maxPacketBytes = 3832;
    static constexpr std::int64_t granuleStep = 960;

    // Creates the encoder, sets the bit rate, starts the stream with a fresh serial and writes the
    // OpusHead and OpusTags pages into `headerOut`.
    OpusOggWriter(double sampleRate, const OGGOpusConfig& config, QByteArray& headerOut);
    OpusOggWriter(const OpusOggWriter&) = delete;
    OpusOggWriter& operator=(const OpusOggWriter&) = delete;
    ~OpusOggWriter();

    // Values per frame: samples per channel times channels.
    int frameValues() const { return m_frameSize * m_channels; }
    int frameSize() const { return m_frameSize; }
    std::uint32_t serialNumber() const { return m_serial; }

    // Encodes one frame (`frame` holds frameValues() values, or fewer, completed with zeros) as the next
    // audio packet and appends the pages libogg completes; with `endOfStream` the stream is flushed.
    void writeFrame(std::span<const float> frame, bool endOfStream, QByteArray& out);
    // Forces every pending packet onto pages.
    void flush(QByteArray& out);

private:
    void appendPages(QByteArray& out, bool force);

    OpusEncoder* m_encoder = nullptr;
    ogg_stream_state m_stream{};
    int m_channels = 1;
    int m_frameSize = 0;
    std::uint32_t m_serial = 0;
    std::int64_t m_packetNo = 2;
    std::int64_t m_granulePos = 0;
    unsigned char m_packet[maxPacketBytes];
    float m_padded[960 * 2]; // one 20 ms frame at up to 48 kHz, two channels
};

} // namespace OggOpus
