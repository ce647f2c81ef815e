#include "OpusOggWriter.h"

#include <OggOpus/OGGOpusError.h>
#include <OggOpus/OpusControl.h>

#include <QRandomGenerator>

#include <algorithm>
#include <cstring>
#include <opus/opus.h>

namespace OggOpus {
namespace {

void putLE16(unsigned char* at, std::uint16_t value) {
    at[0] = static_cast<unsigned char>(value);
    at[1] = static_cast<unsigned char>(value >> 8);
}

void putLE32(unsigned char* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

QByteArray opusTags() {
    static const QByteArray vendor = QByteArrayLiteral("OggOpus");
    QByteArray tags(8 + 4 + vendor.size() + 4, '\0');
    auto* data = reinterpret_cast<unsigned char*>(tags.data());
    std::memcpy(data, "OpusTags", 8);
    putLE32(data + 8, static_cast<std::uint32_t>(vendor.size()));
    std::memcpy(data + 12, vendor.constData(), static_cast<std::size_t>(vendor.size()));
    putLE32(data + 12 + vendor.size(), 0);
    return tags;
}

} // namespace

OpusOggWriter::OpusOggWriter(double sampleRate, const OGGOpusConfig& config, QByteArray& headerOut)
    : m_channels(config.channels) {
    const auto rate = static_cast<std::int32_t>(sampleRate);
    m_frameSize = (rate * 20) / 1000;

    int error = 0;
    m_encoder = opus_encoder_create(rate, config.channels, config.application, &error);
    if (!m_encoder || error != OPUS_OK) {
        if (m_encoder)
            opus_encoder_destroy(m_encoder);
        throw OGGOpusError(OGGOpusError::Code::encoderCreationFailed, error);
    }
    if (const int result = opus_encoder_ctl_set_bitrate(m_encoder, config.bitrate); result != OPUS_OK) {
        opus_encoder_destroy(m_encoder);
        throw OGGOpusError(OGGOpusError::Code::bitrateSetFailed, result);
    }
    m_serial = static_cast<std::uint32_t>(QRandomGenerator::system()->generate64());
    if (ogg_stream_init(&m_stream, static_cast<int>(m_serial)) != 0) {
        opus_encoder_destroy(m_encoder);
        throw OGGOpusError(OGGOpusError::Code::oggStreamInitFailed);
    }

    std::int32_t lookahead = 0;
    opus_encoder_ctl_get_lookahead(m_encoder, &lookahead);
    const auto preSkip = static_cast<std::uint16_t>(static_cast<std::int64_t>(lookahead) * 48000 / rate);

    unsigned char head[19];
    std::memcpy(head, "OpusHead", 8);
    head[8] = 1;
    head[9] = static_cast<unsigned char>(config.channels);
    putLE16(head + 10, preSkip);
    putLE32(head + 12, static_cast<std::uint32_t>(rate));
    putLE16(head + 16, 0);
    head[18] = 0;

    ogg_packet packet{};
    packet.packet = head;
    packet.bytes = sizeof(head);
    packet.b_o_s = 1;
    packet.granulepos = 0;
    packet.packetno = 0;
    ogg_stream_packetin(&m_stream, &packet);
    appendPages(headerOut, true);

    QByteArray tags = opusTags();
    packet = ogg_packet{};
    packet.packet = reinterpret_cast<unsigned char*>(tags.data());
    packet.bytes = tags.size();
    packet.granulepos = 0;
    packet.packetno = 1;
    ogg_stream_packetin(&m_stream, &packet);
    appendPages(headerOut, true);
}

OpusOggWriter::~OpusOggWriter() {
    ogg_stream_clear(&m_stream);
    opus_encoder_destroy(m_encoder);
}

void OpusOggWriter::writeFrame(std::span<const float> frame, bool endOfStream, QByteArray& out) {
    const auto values = static_cast<std::size_t>(frameValues());
    const float* input = frame.data();
    if (frame.size() < values) {
        std::copy(frame.begin(), frame.end(), m_padded);
        std::fill(m_padded + frame.size(), m_padded + values, 0.0f);
        input = m_padded;
    }
    const opus_int32 bytes = opus_encode_float(m_encoder, input, m_frameSize, m_packet, maxPacketBytes);
    if (bytes < 1)
        throw OGGOpusError(OGGOpusError::Code::encodeFailed, bytes);

    m_granulePos += granuleStep;
    ogg_packet packet{};
    packet.packet = m_packet;
    packet.bytes = bytes;
    packet.e_o_s = endOfStream ? 1 : 0;
    packet.granulepos = m_granulePos;
    packet.packetno = m_packetNo++;
    ogg_stream_packetin(&m_stream, &packet);
    appendPages(out, endOfStream);
}

void OpusOggWriter::flush(QByteArray& out) {
    appendPages(out, true);
}

void OpusOggWriter::appendPages(QByteArray& out, bool force) {
    ogg_page page;
    while (force ? ogg_stream_flush(&m_stream, &page) : ogg_stream_pageout(&m_stream, &page)) {
        out.append(reinterpret_cast<const char*>(page.header), page.header_len);
        out.append(reinterpret_cast<const char*>(page.body), page.body_len);
    }
}

} // namespace OggOpus
