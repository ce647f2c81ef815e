#include <TessimarCore/Services/Audio/PlaybackError.h>
#include <TessimarCore/Services/Audio/WaveAudioFile.h>

#include <QtEndian>

#include <algorithm>

namespace TessimarCore {

namespace {

constexpr qint64 bytesPerSample = 2;

[[noreturn]] void fail() {
    throw PlaybackError(PlaybackError::Code::fileAccessFailed);
}

} // namespace

WaveAudioFile::WaveAudioFile(const QString& path)
    : m_file(path) {}

std::shared_ptr<WaveAudioFile> WaveAudioFile::open(const QString& path) {
    std::shared_ptr<WaveAudioFile> wave(new WaveAudioFile(path));
    QFile& file = wave->m_file;
    if (!file.open(QIODevice::ReadOnly))
        fail();
    const QByteArray riff = file.read(12);
    if (riff.size() != 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        fail();
    bool haveFormat = false;
    for (qint64 at = 12; at + 8 <= file.size();) {
        file.seek(at);
        const QByteArray header = file.read(8);
        const quint32 size = qFromLittleEndian<quint32>(header.constData() + 4);
        if (header.startsWith("fmt ")) {
            const QByteArray format = file.read(16);
            if (size < 16 || format.size() != 16)
                fail();
            const auto tag = qFromLittleEndian<quint16>(format.constData());
            wave->m_channels = qFromLittleEndian<quint16>(format.constData() + 2);
            wave->m_sampleRate = int(qFromLittleEndian<quint32>(format.constData() + 4));
            const auto bits = qFromLittleEndian<quint16>(format.constData() + 14);
            if (tag != 1 || bits != 16 || wave->m_channels < 1 || wave->m_sampleRate < 1)
                fail();
            haveFormat = true;
        } else if (header.startsWith("data")) {
            if (!haveFormat)
                fail();
            wave->m_dataOffset = at + 8;
            const qint64 available = std::min<qint64>(size, file.size() - wave->m_dataOffset);
            wave->m_frameCount = available / (bytesPerSample * wave->m_channels);
            return wave;
        }
        at += 8 + qint64(size) + (size & 1);
    }
    fail();
}

QByteArray WaveAudioFile::readInterleaved(qint64 startFrame, qint64 frames) {
    const qint64 first = std::clamp<qint64>(startFrame, 0, m_frameCount);
    const qint64 count = std::clamp<qint64>(frames, 0, m_frameCount - first);
    const qint64 frameBytes = bytesPerSample * m_channels;
    if (count == 0 || !m_file.seek(m_dataOffset + first * frameBytes))
        return {};
    return m_file.read(count * frameBytes);
}

std::vector<std::vector<float>> WaveAudioFile::readChannels(qint64 startFrame, qint64 frames) {
    const QByteArray bytes = readInterleaved(startFrame, frames);
    const qint64 count = bytes.size() / (bytesPerSample * m_channels);
    std::vector<std::vector<float>> channels(static_cast<std::size_t>(m_channels));
    for (auto& channel : channels)
        channel.resize(std::size_t(count));
    for (qint64 frame = 0; frame < count; ++frame) {
        for (int channel = 0; channel < m_channels; ++channel) {
            const auto sample = qFromLittleEndian<qint16>(bytes.constData() +
                                                          (frame * m_channels + channel) * bytesPerSample);
            channels[std::size_t(channel)][std::size_t(frame)] = float(sample) / 32768.0f;
        }
    }
    return channels;
}

} // namespace TessimarCore
