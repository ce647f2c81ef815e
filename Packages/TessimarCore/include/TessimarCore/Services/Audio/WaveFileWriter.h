#pragma once

#include <OggOpus/OGGOpusDecodedAudio.h>

#include <QByteArray>
#include <QFile>
#include <QString>

namespace TessimarCore {

// Writes decoded audio into a 16-bit PCM WAV file (mode 0600) chunk by chunk, in the format of the first
// chunk; finish() fills in the sizes.
class WaveFileWriter {
public:
    explicit WaveFileWriter(QString path);

    static constexpr qint64 headerSize = 44;
    // The 44-byte header of a 16-bit PCM WAV file holding `dataBytes` bytes of samples.
    static QByteArray header(int sampleRate, int channels, qint64 dataBytes);

    // Throws PlaybackError: invalidBuffer for a chunk without whole frames, with no frame or 2^32 frames
    // or more, or in another format than the first; fileAccessFailed when writing fails.
    void append(const OggOpus::OGGOpusDecodedAudio& chunk);
    // Throws PlaybackError: invalidBuffer when nothing was appended, fileAccessFailed when writing fails.
    void finish();

private:
    QString m_path;
    QFile m_file;
    int m_channels = 0;
    double m_sampleRate = 0;
    qint64 m_dataBytes = 0;
};

} // namespace TessimarCore
