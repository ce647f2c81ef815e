#include "AacMp4Decoder.h"
#include "Mp4AudioError.h"

#include <CommonKit/PrivateFiles.h>
#include <OggOpus/OGGOpusDecoder.h>
#include <TessimarCore/Services/Audio/HistoryAudioFilePreparer.h>
#include <TessimarCore/Services/Audio/PlaybackError.h>
#include <TessimarCore/Services/Audio/WaveFileWriter.h>

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <functional>

namespace TessimarCore::HistoryAudioFilePreparer {

namespace {

[[noreturn]] void invalidBuffer() {
    throw PlaybackError(PlaybackError::Code::invalidBuffer);
}

// The file's bytes, memory-mapped while `file` stays open, read otherwise.
QByteArray mappedBytes(QFile& file) {
    if (!file.open(QIODevice::ReadOnly))
        throw PlaybackError(PlaybackError::Code::fileAccessFailed);
    if (file.size() > 0) {
        if (uchar* mapped = file.map(0, file.size()))
            return QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), qsizetype(file.size()));
    }
    return file.readAll();
}

// The temporary WAV a recording was decoded into, read back: it must hold every decoded frame.
std::shared_ptr<PreparedHistoryAudioFile>
decodedRecording(const QString& temporaryPath, std::shared_ptr<OwnedTemporaryHistoryAudioFile> owner,
                 qint64 frames, double sampleRate) {
    auto audioFile = WaveAudioFile::open(temporaryPath);
    if (audioFile->frameCount() < frames)
        invalidBuffer();
    auto prepared = std::make_shared<PreparedHistoryAudioFile>();
    prepared->audioFile = std::move(audioFile);
    prepared->playableFrameCount = frames;
    prepared->duration = double(frames) / sampleRate;
    prepared->temporaryPath = temporaryPath;
    prepared->temporaryFile = std::move(owner);
    return prepared;
}

struct DecodedLength {
    qint64 frames = 0;
    double sampleRate = 0;
};
using ChunkSink = std::function<void(const OggOpus::OGGOpusDecodedAudio&)>;

// Decodes a compressed recording into an owned temporary WAV, which the player then reads as any WAV.
std::shared_ptr<PreparedHistoryAudioFile>
decodeIntoTemporaryWave(const QString& path, const QString& temporaryDirectory,
                        const CommonKit::CancellationToken& token,
                        const std::function<DecodedLength(const QByteArray&, const ChunkSink&)>& decode) {
    token.throwIfCancelled();
    QFile source(path);
    const QByteArray bytes = mappedBytes(source);
    const QString temporaryPath = temporaryDirectory + QLatin1Char('/') +
                                  QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".wav");
    // Owned at once, so that every failure below deletes whatever was written.
    auto owner = std::make_shared<OwnedTemporaryHistoryAudioFile>(temporaryPath);
    WaveFileWriter writer(temporaryPath);
    const DecodedLength length = decode(bytes, [&](const OggOpus::OGGOpusDecodedAudio& chunk) {
        token.throwIfCancelled();
        writer.append(chunk);
    });
    writer.finish();
    token.throwIfCancelled();
    if (length.frames < 1)
        invalidBuffer();
    return decodedRecording(temporaryPath, std::move(owner), length.frames, length.sampleRate);
}

} // namespace

std::shared_ptr<PreparedHistoryAudioFile> preparePlayback(const QString& path, const QString& filename,
                                                          const CommonKit::CancellationToken& token) {
    const QString temporaryDirectory = CommonKit::PrivateFiles::privateTemporaryDirectory();
    token.throwIfCancelled();
    const QString extension = QFileInfo(filename).suffix().toLower();
    if (extension != QLatin1String("ogg"))
        return prepareNative(path, temporaryDirectory, token);
    return prepareOggOpus(path, temporaryDirectory, oggFrameLimit, token);
}

std::shared_ptr<PreparedHistoryAudioFile> prepareNative(const QString& path,
                                                        const QString& temporaryDirectory,
                                                        const CommonKit::CancellationToken& token) {
    QFile probe(path);
    if (probe.open(QIODevice::ReadOnly) && AacMp4Decoder::looksLikeMp4(probe.read(8)))
        return prepareMp4Audio(path, temporaryDirectory, oggFrameLimit, token);
    auto audioFile = WaveAudioFile::open(path);
    const qint64 frames = audioFile->frameCount();
    if (frames < 1 || frames > qint64(0xFFFFFFFFLL))
        invalidBuffer();
    auto prepared = std::make_shared<PreparedHistoryAudioFile>();
    prepared->audioFile = std::move(audioFile);
    prepared->playableFrameCount = frames;
    prepared->duration = double(frames) / prepared->audioFile->sampleRate();
    return prepared;
}

std::shared_ptr<PreparedHistoryAudioFile> prepareMp4Audio(const QString& path,
                                                          const QString& temporaryDirectory,
                                                          qint64 maxFrameCount,
                                                          const CommonKit::CancellationToken& token) {
    return decodeIntoTemporaryWave(
        path, temporaryDirectory, token, [&](const QByteArray& bytes, const ChunkSink& sink) {
            try {
                DecodedLength length;
                AacMp4Decoder decoder(bytes);
                length.frames = decoder.decode(maxFrameCount, [&](const OggOpus::OGGOpusDecodedAudio& chunk) {
                    length.sampleRate = chunk.sampleRate;
                    sink(chunk);
                });
                return length;
            } catch (const Mp4AudioError& error) {
                // Too long is a range the player refuses; anything else is a file its reader cannot read.
                throw PlaybackError(error.code() == Mp4AudioError::Code::tooLong
                                        ? PlaybackError::Code::invalidBuffer
                                        : PlaybackError::Code::fileAccessFailed);
            }
        });
}

std::shared_ptr<PreparedHistoryAudioFile> prepareOggOpus(const QString& path,
                                                         const QString& temporaryDirectory,
                                                         qint64 maxFrameCount,
                                                         const CommonKit::CancellationToken& token) {
    return decodeIntoTemporaryWave(path, temporaryDirectory, token,
                                   [&](const QByteArray& bytes, const ChunkSink& sink) {
                                       const OggOpus::OGGOpusStreamInfo info =
                                           OggOpus::OGGOpusDecoder().decodeChunks(bytes, maxFrameCount, sink);
                                       return DecodedLength{info.frameCount, double(info.sampleRate)};
                                   });
}

} // namespace TessimarCore::HistoryAudioFilePreparer
