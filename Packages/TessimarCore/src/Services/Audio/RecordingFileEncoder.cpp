#include "RecordingFileEncoder.h"

#include "AacMp4Encoder.h"
#include "AudioSampleRateConverter.h"
#include "Mp4AudioError.h"

#include <CommonKit/PrivateFiles.h>
#include <CommonKit/UuidText.h>
#include <OggOpus/OGGOpusEncoder.h>
#include <TessimarCore/Services/Audio/AudioRecorderError.h>
#include <TessimarCore/Services/Audio/PlaybackError.h>
#include <TessimarCore/Services/Audio/WaveAudioFile.h>
#include <TessimarCore/Services/Audio/WaveFileWriter.h>

#include <QFile>
#include <QUuid>
#include <QtEndian>

#include <optional>

namespace TessimarCore {

std::vector<float> RecordingFileEncoder::floatSamples(const QByteArray& pcm) {
    const qsizetype count = pcm.size() / 2;
    std::vector<float> samples(std::size_t(std::max<qsizetype>(0, count)));
    const auto* bytes = reinterpret_cast<const uchar*>(pcm.constData());
    for (qsizetype i = 0; i < count; ++i)
        samples[std::size_t(i)] = float(qFromLittleEndian<qint16>(bytes + 2 * i)) / 32767.0f;
    return samples;
}

QByteArray RecordingFileEncoder::wav(const QByteArray& pcm) {
    return WaveFileWriter::header(16000, 1, pcm.size()) + pcm;
}

QByteArray RecordingFileEncoder::ogg(const QByteArray& pcm) {
    return OggOpus::OGGOpusEncoder().encode(floatSamples(pcm), 16000, OggOpus::OGGOpusConfig::speech);
}

namespace {

constexpr int m4aSampleRate = 48000;
constexpr int m4aBitRate = 64000;
constexpr qint64 readBlockFrames = 4096;

[[noreturn]] void failEncodingToM4A(const QString& message) {
    throw AudioRecorderError(AudioRecorderError::Code::recordingFailed, message);
}

// Removes the encoder's two scratch files however it ends; a failed removal is ignored.
class ScratchFiles {
public:
    explicit ScratchFiles(const QString& directory)
        : wav(scratchPath(directory, QStringLiteral(".wav")))
        , m4a(scratchPath(directory, QStringLiteral(".m4a"))) {}
    ScratchFiles(const ScratchFiles&) = delete;
    ScratchFiles& operator=(const ScratchFiles&) = delete;
    ~ScratchFiles() {
        QFile::remove(wav);
        QFile::remove(m4a);
    }

    const QString wav;
    const QString m4a;

private:
    static QString scratchPath(const QString& directory, const QString& extension) {
        return directory + QStringLiteral("/streaming_fallback_") + CommonKit::uuidText(QUuid::createUuid()) +
               extension;
    }
};

void writePrivateFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!CommonKit::PrivateFiles::createPrivateFile(path) ||
        !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        failEncodingToM4A(QStringLiteral("Failed to write PCM as WAV: ") + file.errorString());
    if (file.write(bytes) != bytes.size() || !file.flush())
        failEncodingToM4A(QStringLiteral("Failed to write PCM as WAV: ") + file.errorString());
}

// Reads the WAV in blocks, resamples each to the file's rate and appends it to the encoder.
void encodeBlocks(WaveAudioFile& input, AacMp4Encoder& output) {
    std::optional<AudioSampleRateConverter> converter;
    if (input.sampleRate() != output.sampleRate())
        converter.emplace(input.sampleRate(), output.sampleRate());
    for (qint64 position = 0; position < input.frameCount();) {
        const std::vector<float> block = input.readChannels(position, readBlockFrames).front();
        if (block.empty())
            break;
        position += qint64(block.size());
        if (!converter) {
            output.write(block);
            continue;
        }
        std::vector<float> resampled;
        try {
            resampled = converter->convert(block);
        } catch (const Mp4AudioError& error) {
            failEncodingToM4A(QStringLiteral("Resample error: ") + error.message());
        }
        if (!resampled.empty())
            output.write(resampled);
    }
    // The resampler's last few samples, so the file is as long as the input.
    if (converter)
        output.write(converter->drain());
}

} // namespace

QByteArray RecordingFileEncoder::m4a(const QByteArray& pcm) {
    if (pcm.size() < 2)
        failEncodingToM4A(QStringLiteral("M4A encoding failed: no audio to encode"));
    const QString directory = CommonKit::PrivateFiles::privateTemporaryDirectory();
    if (directory.isEmpty())
        failEncodingToM4A(QStringLiteral("Failed to write PCM as WAV: no private temporary folder"));
    const ScratchFiles scratch(directory);
    writePrivateFile(scratch.wav, wav(pcm));
    std::shared_ptr<WaveAudioFile> input;
    try {
        input = WaveAudioFile::open(scratch.wav);
    } catch (const PlaybackError& error) {
        failEncodingToM4A(QStringLiteral("Failed to read PCM as WAV: ") + error.technicalDescription());
    }
    try {
        AacMp4Encoder output(scratch.m4a, {m4aSampleRate, m4aBitRate});
        encodeBlocks(*input, output);
        output.finish();
    } catch (const Mp4AudioError& error) {
        failEncodingToM4A(QStringLiteral("M4A encoding failed: ") + error.message());
    }
    QFile encoded(scratch.m4a);
    QByteArray bytes;
    if (encoded.open(QIODevice::ReadOnly))
        bytes = encoded.readAll();
    if (bytes.isEmpty() || encoded.error() != QFileDevice::NoError)
        failEncodingToM4A(QStringLiteral("Failed to read M4A output: ") + encoded.errorString());
    return bytes;
}

} // namespace TessimarCore
