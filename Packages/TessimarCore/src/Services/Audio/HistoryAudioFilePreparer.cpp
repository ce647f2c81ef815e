#include <CommonKit/PrivateFiles.h>
#include <OggOpus/OGGOpusDecoder.h>
#include <TessimarCore/Services/Audio/HistoryAudioFilePreparer.h>
#include <TessimarCore/Services/Audio/PlaybackError.h>
#include <TessimarCore/Services/Audio/WaveFileWriter.h>

#include <QFile>
#include <QFileInfo>
#include <QUuid>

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

} // namespace

std::shared_ptr<PreparedHistoryAudioFile> preparePlayback(const QString& path, const QString& filename,
                                                          const CommonKit::CancellationToken& token) {
    const QString temporaryDirectory = CommonKit::PrivateFiles::privateTemporaryDirectory();
    token.throwIfCancelled();
    const QString extension = QFileInfo(filename).suffix().toLower();
    if (extension == QLatin1String("m4a"))
        invalidBuffer();
    if (extension != QLatin1String("ogg"))
        return prepareNative(path);
    return prepareOggOpus(path, temporaryDirectory, oggFrameLimit, token);
}

std::shared_ptr<PreparedHistoryAudioFile> prepareNative(const QString& path) {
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

std::shared_ptr<PreparedHistoryAudioFile> prepareOggOpus(const QString& path,
                                                         const QString& temporaryDirectory,
                                                         qint64 maxFrameCount,
                                                         const CommonKit::CancellationToken& token) {
    token.throwIfCancelled();
    QFile source(path);
    const QByteArray bytes = mappedBytes(source);
    const QString temporaryPath = temporaryDirectory + QLatin1Char('/') +
                                  QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".wav");
    // Owned at once, so that every failure below deletes whatever was written.
    auto owner = std::make_shared<OwnedTemporaryHistoryAudioFile>(temporaryPath);
    WaveFileWriter writer(temporaryPath);
    const OggOpus::OGGOpusStreamInfo info = OggOpus::OGGOpusDecoder().decodeChunks(
        bytes, maxFrameCount, [&](const OggOpus::OGGOpusDecodedAudio& chunk) {
            token.throwIfCancelled();
            writer.append(chunk);
        });
    writer.finish();
    token.throwIfCancelled();
    if (info.frameCount < 1)
        invalidBuffer();
    auto audioFile = WaveAudioFile::open(temporaryPath);
    if (audioFile->frameCount() < info.frameCount)
        invalidBuffer();
    auto prepared = std::make_shared<PreparedHistoryAudioFile>();
    prepared->audioFile = std::move(audioFile);
    prepared->playableFrameCount = info.frameCount;
    prepared->duration = double(info.frameCount) / info.sampleRate;
    prepared->temporaryPath = temporaryPath;
    prepared->temporaryFile = std::move(owner);
    return prepared;
}

} // namespace TessimarCore::HistoryAudioFilePreparer
