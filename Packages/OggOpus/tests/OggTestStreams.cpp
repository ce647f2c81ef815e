#include "OggTestStreams.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <ogg/ogg.h>

namespace OggTestStreams {

std::vector<Page> parsePages(const QByteArray& stream) {
    std::vector<Page> pages;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, stream.size());
    std::memcpy(buffer, stream.constData(), static_cast<std::size_t>(stream.size()));
    ogg_sync_wrote(&sync, stream.size());
    ogg_stream_state state{};
    bool started = false;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        if (!started) {
            ogg_stream_init(&state, ogg_page_serialno(&page));
            started = true;
        }
        Page parsed;
        parsed.bytes = QByteArray(reinterpret_cast<const char*>(page.header), page.header_len) +
                       QByteArray(reinterpret_cast<const char*>(page.body), page.body_len);
        parsed.bos = ogg_page_bos(&page);
        parsed.eos = ogg_page_eos(&page);
        parsed.granule = ogg_page_granulepos(&page);
        parsed.serial = static_cast<std::uint32_t>(ogg_page_serialno(&page));
        ogg_stream_pagein(&state, &page);
        ogg_packet packet;
        while (ogg_stream_packetout(&state, &packet) == 1)
            parsed.packets.push_back(
                Packet{QByteArray(reinterpret_cast<const char*>(packet.packet), packet.bytes),
                       packet.granulepos, packet.b_o_s != 0, packet.e_o_s != 0});
        pages.push_back(std::move(parsed));
    }
    if (started)
        ogg_stream_clear(&state);
    ogg_sync_clear(&sync);
    return pages;
}

std::vector<Packet> packetsOf(const QByteArray& stream) {
    std::vector<Packet> packets;
    for (const Page& page : parsePages(stream))
        packets.insert(packets.end(), page.packets.begin(), page.packets.end());
    return packets;
}

QByteArray join(const std::vector<Page>& pages) {
    QByteArray out;
    for (const Page& page : pages)
        out += page.bytes;
    return out;
}

QByteArray frame(const std::vector<Packet>& packets, std::uint32_t serial) {
    ogg_stream_state state;
    ogg_stream_init(&state, static_cast<int>(serial));
    QByteArray out;
    auto drain = [&](bool force) {
        ogg_page page;
        while (force ? ogg_stream_flush(&state, &page) : ogg_stream_pageout(&state, &page)) {
            out.append(reinterpret_cast<const char*>(page.header), page.header_len);
            out.append(reinterpret_cast<const char*>(page.body), page.body_len);
        }
    };
    std::int64_t number = 0;
    for (const Packet& source : packets) {
        QByteArray bytes = source.bytes;
        ogg_packet packet{};
        packet.packet = reinterpret_cast<unsigned char*>(bytes.data());
        packet.bytes = bytes.size();
        packet.b_o_s = source.bos;
        packet.e_o_s = source.eos;
        packet.granulepos = source.granule;
        packet.packetno = number++;
        ogg_stream_packetin(&state, &packet);
        drain(number <= 2);
    }
    drain(true);
    ogg_stream_clear(&state);
    return out;
}

std::vector<float> sine(double seconds, double sampleRate, double frequency, int channels) {
    const auto frames = static_cast<std::size_t>(seconds * sampleRate);
    std::vector<float> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                static_cast<float>(
                    0.5 * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(i) / sampleRate));
    return samples;
}

double rms(const float* samples, std::size_t count) {
    if (count == 0)
        return 0;
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(count));
}

} // namespace OggTestStreams
