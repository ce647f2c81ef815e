#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>
#include <vector>

namespace TessimarCore {

// A 16-bit PCM WAV file opened for reading by frame: what the recorder writes and what the history
// player decodes Ogg recordings into. Reads are not thread-safe.
class WaveAudioFile {
public:
    // Throws PlaybackError (fileAccessFailed) when the file cannot be opened or is not 16-bit PCM WAV.
    static std::shared_ptr<WaveAudioFile> open(const QString& path);

    int sampleRate() const { return m_sampleRate; }
    int channelCount() const { return m_channels; }
    // Whole frames present in the data chunk (a header that overstates it is not trusted).
    qint64 frameCount() const { return m_frameCount; }

    // The frames as stored (interleaved little-endian 16-bit); fewer at the end of the data.
    QByteArray readInterleaved(qint64 startFrame, qint64 frames);
    // The same as float samples in [-1, 1], one vector per channel.
    std::vector<std::vector<float>> readChannels(qint64 startFrame, qint64 frames);

private:
    explicit WaveAudioFile(const QString& path);

    QFile m_file;
    int m_sampleRate = 0;
    int m_channels = 0;
    qint64 m_dataOffset = 0;
    qint64 m_frameCount = 0;
};

} // namespace TessimarCore
