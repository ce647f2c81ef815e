#include <CommonKit/PrivateFiles.h>
#include <TessimarCore/Services/Audio/PlaybackError.h>
#include <TessimarCore/Services/Audio/WaveFileWriter.h>

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace TessimarCore {

namespace {

[[noreturn]] void failWriting() {
    throw PlaybackError(PlaybackError::Code::fileAccessFailed);
}

} // namespace

QByteArray WaveFileWriter::header(int sampleRate, int channels, qint64 dataBytes) {
    QByteArray bytes(headerSize, '\0');
    auto* at = reinterpret_cast<uchar*>(bytes.data());
    std::memcpy(at, "RIFF", 4);
    qToLittleEndian<quint32>(quint32(dataBytes + 36), at + 4);
    std::memcpy(at + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, at + 16);
    qToLittleEndian<quint16>(1, at + 20);
    qToLittleEndian<quint16>(quint16(channels), at + 22);
    qToLittleEndian<quint32>(quint32(sampleRate), at + 24);
    qToLittleEndian<quint32>(quint32(sampleRate * channels * 2), at + 28);
    qToLittleEndian<quint16>(quint16(channels * 2), at + 32);
    qToLittleEndian<quint16>(16, at + 34);
    std::memcpy(at + 36, "data", 4);
    qToLittleEndian<quint32>(quint32(dataBytes), at + 40);
    return bytes;
}

WaveFileWriter::WaveFileWriter(QString path)
    : m_path(std::move(path))
    , m_file(m_path) {}

void WaveFileWriter::append(const OggOpus::OGGOpusDecodedAudio& chunk) {
    if (chunk.channels <= 0 || chunk.samples.size() % std::size_t(chunk.channels) != 0)
        throw PlaybackError(PlaybackError::Code::invalidBuffer);
    const std::size_t frames = chunk.samples.size() / std::size_t(chunk.channels);
    if (frames < 1 || frames >= (std::size_t(1) << 32))
        throw PlaybackError(PlaybackError::Code::invalidBuffer);
    if (!m_file.isOpen()) {
        m_channels = chunk.channels;
        m_sampleRate = chunk.sampleRate;
        if (!(m_sampleRate >= 1 && m_sampleRate <= 384000) ||
            !CommonKit::PrivateFiles::createPrivateFile(m_path) ||
            !m_file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            m_file.write(header(int(m_sampleRate), m_channels, 0)) != headerSize)
            failWriting();
    } else if (chunk.channels != m_channels || chunk.sampleRate != m_sampleRate) {
        throw PlaybackError(PlaybackError::Code::invalidBuffer);
    }
    // WAV keeps frames interleaved, so sample i * channels + j, channel j of frame i, stays where it is.
    QByteArray bytes(qsizetype(chunk.samples.size()) * 2, '\0');
    auto* at = reinterpret_cast<uchar*>(bytes.data());
    for (std::size_t i = 0; i < chunk.samples.size(); ++i) {
        const float sample = chunk.samples[i];
        const float clamped = std::clamp(std::isnan(sample) ? 0.0f : sample, -1.0f, 1.0f);
        qToLittleEndian<qint16>(qint16(std::lrint(clamped * 32767.0f)), at + i * 2);
    }
    if (m_file.write(bytes) != bytes.size())
        failWriting();
    m_dataBytes += bytes.size();
}

void WaveFileWriter::finish() {
    if (!m_file.isOpen())
        throw PlaybackError(PlaybackError::Code::invalidBuffer);
    // The RIFF sizes are 32-bit; the preparation's frame limit keeps the data far below that.
    if (!m_file.seek(0) || m_file.write(header(int(m_sampleRate), m_channels, m_dataBytes)) != headerSize ||
        !m_file.flush())
        failWriting();
    m_file.close();
}

} // namespace TessimarCore
