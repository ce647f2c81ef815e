#include <OggOpus/OGGOpusDecoder.h>
#include <OggOpus/OGGOpusError.h>

#include <algorithm>
#include <cstring>
#include <ogg/ogg.h>
#include <opus/opus.h>

namespace OggOpus {
namespace {

constexpr qsizetype sliceBytes = 65536;
constexpr int maxPacketFrames = 5760; // 120 ms at 48 kHz

[[noreturn]] void fail(OGGOpusError::Code code, std::int64_t value = 0) {
    throw OGGOpusError(code, value);
}

// The per-call state; its destructor releases the codec, stream and sync state on every exit.
class DecodeSession {
public:
    DecodeSession() {
        if (ogg_sync_init(&m_sync) != 0)
            fail(OGGOpusError::Code::invalidOggData);
    }
    DecodeSession(const DecodeSession&) = delete;
    DecodeSession& operator=(const DecodeSession&) = delete;
    ~DecodeSession() {
        if (m_decoder)
            opus_decoder_destroy(m_decoder);
        if (m_streamStarted)
            ogg_stream_clear(&m_stream);
        ogg_sync_clear(&m_sync);
    }

    OGGOpusStreamInfo run(const QByteArray& data, std::optional<std::int64_t> maxFrameCount,
                          const OGGOpusDecoder::Consumer& consume) {
        m_maxFrameCount = maxFrameCount;
        m_consume = &consume;
        for (qsizetype offset = 0; offset < data.size(); offset += sliceBytes) {
            const qsizetype length = std::min(sliceBytes, data.size() - offset);
            char* buffer = ogg_sync_buffer(&m_sync, static_cast<long>(length));
            if (!buffer)
                fail(OGGOpusError::Code::invalidOggData);
            std::memcpy(buffer, data.constData() + offset, static_cast<std::size_t>(length));
            if (ogg_sync_wrote(&m_sync, static_cast<long>(length)) != 0)
                fail(OGGOpusError::Code::invalidOggData);
            drainPages();
        }
        if (!m_decoder)
            fail(OGGOpusError::Code::missingOpusHead);
        if (!m_sawEndOfStream)
            fail(OGGOpusError::Code::missingEndOfStream);
        if (m_endGranule < 0 || m_endGranule < m_preSkip || m_totalFrames != m_endGranule - m_preSkip)
            fail(OGGOpusError::Code::invalidOggData);
        return OGGOpusStreamInfo{48000, m_channels, m_totalFrames};
    }

private:
    void drainPages() {
        for (;;) {
            ogg_page page;
            const int result = ogg_sync_pageout(&m_sync, &page);
            if (result == 0)
                return;
            if (result < 0)
                fail(OGGOpusError::Code::invalidOggData);
            handlePage(page);
        }
    }

    void handlePage(ogg_page& page) {
        const bool endOfStream = ogg_page_eos(&page) != 0;
        const std::int64_t granule = ogg_page_granulepos(&page);
        if (endOfStream) {
            m_sawEndOfStream = true;
            m_endGranule = granule;
        }
        if (!m_streamStarted) {
            if (ogg_stream_init(&m_stream, ogg_page_serialno(&page)) != 0)
                fail(OGGOpusError::Code::oggStreamInitFailed);
            m_streamStarted = true;
            // Accept whatever sequence number the first page carries, so a stream that lost its first
            // pages is judged by its first packet (which must be OpusHead), not reported as a gap.
            ogg_stream_reset(&m_stream);
        }
        if (ogg_stream_pagein(&m_stream, &page) != 0)
            fail(OGGOpusError::Code::invalidOggData);

        m_chunk.clear();
        for (;;) {
            ogg_packet packet;
            const int result = ogg_stream_packetout(&m_stream, &packet);
            if (result == 0)
                break;
            if (result < 0)
                fail(OGGOpusError::Code::invalidOggData);
            handlePacket(packet);
        }
        if (!m_decoder)
            return;

        std::int64_t frames = static_cast<std::int64_t>(m_chunk.size()) / m_channels;
        if (endOfStream) {
            const std::int64_t expectedTotal = granule - m_preSkip;
            if (granule < 0 || granule < m_preSkip || expectedTotal < m_totalFrames ||
                m_totalFrames + frames < expectedTotal)
                fail(OGGOpusError::Code::invalidOggData);
            frames = expectedTotal - m_totalFrames;
            m_chunk.resize(static_cast<std::size_t>(frames * m_channels));
        }
        if (frames < 1)
            return;
        if (m_maxFrameCount && m_totalFrames + frames > *m_maxFrameCount)
            fail(OGGOpusError::Code::decodedAudioTooLarge);
        OGGOpusDecodedAudio audio;
        audio.samples = std::move(m_chunk);
        audio.channels = m_channels;
        m_chunk = {};
        (*m_consume)(audio);
        m_totalFrames += frames;
    }

    void handlePacket(const ogg_packet& packet) {
        const std::int64_t index = m_packetIndex++;
        const auto* bytes = packet.packet;
        const long length = packet.bytes;
        if (index == 0) {
            if (length < 19 || std::memcmp(bytes, "OpusHead", 8) != 0)
                fail(OGGOpusError::Code::missingOpusHead);
            const int channels = bytes[9];
            if (channels < 1 || channels > 2)
                fail(OGGOpusError::Code::unsupportedChannelCount, channels);
            if (bytes[18] != 0)
                fail(OGGOpusError::Code::unsupportedMappingFamily, bytes[18]);
            m_channels = channels;
            m_preSkip = bytes[10] | (bytes[11] << 8);
            m_preSkipRemaining = m_preSkip;
            int error = 0;
            m_decoder = opus_decoder_create(48000, channels, &error);
            if (!m_decoder || error != OPUS_OK)
                fail(OGGOpusError::Code::decoderCreationFailed, error);
            m_decodeBuffer.assign(static_cast<std::size_t>(maxPacketFrames * channels), 0.0f);
            return;
        }
        if (index == 1) {
            if (length < 8 || std::memcmp(bytes, "OpusTags", 8) != 0)
                fail(OGGOpusError::Code::invalidOggData);
            m_tagsAccepted = true;
            return;
        }
        if (!m_decoder || !m_tagsAccepted)
            fail(OGGOpusError::Code::missingOpusHead);
        if (length < 1)
            fail(OGGOpusError::Code::invalidOggData);
        const int decoded = opus_decode_float(m_decoder, bytes, static_cast<opus_int32>(length),
                                              m_decodeBuffer.data(), maxPacketFrames, 0);
        if (decoded < 0)
            fail(OGGOpusError::Code::decodeFailed, decoded);
        const std::int64_t skip = std::min<std::int64_t>(decoded, m_preSkipRemaining);
        m_preSkipRemaining -= skip;
        m_chunk.insert(m_chunk.end(), m_decodeBuffer.begin() + skip * m_channels,
                       m_decodeBuffer.begin() + static_cast<std::int64_t>(decoded) * m_channels);
    }

    ogg_sync_state m_sync{};
    ogg_stream_state m_stream{};
    bool m_streamStarted = false;
    OpusDecoder* m_decoder = nullptr;
    int m_channels = 1;
    std::int64_t m_preSkip = 0;
    std::int64_t m_preSkipRemaining = 0;
    bool m_tagsAccepted = false;
    std::int64_t m_packetIndex = 0;
    bool m_sawEndOfStream = false;
    std::int64_t m_endGranule = -1;
    std::int64_t m_totalFrames = 0;
    std::optional<std::int64_t> m_maxFrameCount;
    const OGGOpusDecoder::Consumer* m_consume = nullptr;
    std::vector<float> m_decodeBuffer;
    std::vector<float> m_chunk;
};

} // namespace

OGGOpusStreamInfo OGGOpusDecoder::decodeChunks(const QByteArray& data,
                                               std::optional<std::int64_t> maxFrameCount,
                                               const Consumer& consume) const {
    if (data.isEmpty())
        fail(OGGOpusError::Code::invalidOggData);
    DecodeSession session;
    return session.run(data, maxFrameCount, consume);
}

OGGOpusDecodedAudio OGGOpusDecoder::decode(const QByteArray& data,
                                           std::optional<std::int64_t> maxSampleCount) const {
    OGGOpusDecodedAudio result;
    const OGGOpusStreamInfo info = decodeChunks(data, std::nullopt, [&](const OGGOpusDecodedAudio& chunk) {
        if (maxSampleCount &&
            static_cast<std::int64_t>(result.samples.size() + chunk.samples.size()) > *maxSampleCount)
            fail(OGGOpusError::Code::decodedAudioTooLarge);
        result.samples.insert(result.samples.end(), chunk.samples.begin(), chunk.samples.end());
    });
    result.sampleRate = info.sampleRate;
    result.channels = info.channels;
    return result;
}

} // namespace OggOpus
