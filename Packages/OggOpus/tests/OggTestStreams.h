#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <vector>

// Reads and rewrites Ogg streams with libogg alone, so tests can check page layout and build damaged
// streams with valid checksums.
namespace OggTestStreams {

struct Packet {
    QByteArray bytes;
    std::int64_t granule = 0;
    bool bos = false;
    bool eos = false;
};

struct Page {
    QByteArray bytes;
    bool bos = false;
    bool eos = false;
    std::int64_t granule = 0;
    std::uint32_t serial = 0;
    std::vector<Packet> packets; // the packets that end on this page
};

std::vector<Page> parsePages(const QByteArray& stream);
std::vector<Packet> packetsOf(const QByteArray& stream);
QByteArray join(const std::vector<Page>& pages);

// Frames packets into a new stream: the first two alone on their pages, the rest flushed at the end.
QByteArray frame(const std::vector<Packet>& packets, std::uint32_t serial = 0x1234);

// `seconds` of a sine at `frequency` and amplitude 0.5, interleaved over `channels`.
std::vector<float> sine(double seconds, double sampleRate, double frequency, int channels = 1);

double rms(const float* samples, std::size_t count);

} // namespace OggTestStreams
