#include <OggOpus/OGGOpusEncoder.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>

#include <QtEndian>

namespace TessimarCore {

std::vector<float> AudioRecorder::pcmInt16ToFloat32(const QByteArray& pcm) {
    const qsizetype count = pcm.size() / 2;
    std::vector<float> samples(std::size_t(std::max<qsizetype>(0, count)));
    const auto* bytes = reinterpret_cast<const uchar*>(pcm.constData());
    for (qsizetype i = 0; i < count; ++i)
        samples[std::size_t(i)] = float(qFromLittleEndian<qint16>(bytes + 2 * i)) / 32767.0f;
    return samples;
}

QByteArray AudioRecorder::wrapPCMInWAV(const QByteArray& pcm) {
    QByteArray wav(44, '\0');
    auto* header = reinterpret_cast<uchar*>(wav.data());
    const auto size = quint32(pcm.size());
    std::memcpy(header, "RIFF", 4);
    qToLittleEndian<quint32>(size + 36, header + 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, header + 16);
    qToLittleEndian<quint16>(1, header + 20);
    qToLittleEndian<quint16>(1, header + 22);
    qToLittleEndian<quint32>(16000, header + 24);
    qToLittleEndian<quint32>(32000, header + 28);
    qToLittleEndian<quint16>(2, header + 32);
    qToLittleEndian<quint16>(16, header + 34);
    std::memcpy(header + 36, "data", 4);
    qToLittleEndian<quint32>(size, header + 40);
    return wav + pcm;
}

QByteArray AudioRecorder::encodePCMToOGG(const QByteArray& pcm) {
    return OggOpus::OGGOpusEncoder().encode(pcmInt16ToFloat32(pcm), 16000, OggOpus::OGGOpusConfig::speech);
}

} // namespace TessimarCore
