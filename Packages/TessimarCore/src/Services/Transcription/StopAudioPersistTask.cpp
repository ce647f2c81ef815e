#include "StopAudioPersistTask.h"

#include "ASRLog.h"

#include <CommonKit/Completion.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/TaskLauncher.h>
#include <OggOpus/OGGOpusConfig.h>
#include <OggOpus/OGGOpusEncoder.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcorofuture.h>

#include <exception>

namespace TessimarCore {

using CommonKit::CancellationToken;

namespace {

QByteArray encodeSpeechOgg(const QByteArray& pcm) {
    const std::vector<float> samples = AudioRecorder::pcmInt16ToFloat32(pcm);
    return OggOpus::OGGOpusEncoder().encode(samples, 16000, OggOpus::OGGOpusConfig::speech);
}

// The Ogg bytes of `pcm`, or the encoder's error, computed on the CPU pool.
struct OggEncoding {
    QByteArray bytes;
    std::exception_ptr error;
};

QCoro::Task<std::optional<StopAudioPersistence::Output>>
persistStopAudio(QByteArray pcm, qint64 durationMS, StopAudioPersistence::Saver saver,
                 StopAudioPersistence::Encoder encode) {
    QElapsedTimer timer;
    timer.start();
    const OggEncoding encoding = co_await QtConcurrent::run([pcm, encode] {
        try {
            return OggEncoding{encode(pcm), nullptr};
        } catch (...) {
            return OggEncoding{{}, std::current_exception()};
        }
    });
    const auto output = co_await StopAudioPersistence::persist(
        pcm, durationMS,
        [encoding](const QByteArray&) {
            if (encoding.error)
                std::rethrow_exception(encoding.error);
            return encoding.bytes;
        },
        &AudioRecorder::wrapPCMInWAV, std::move(saver));
    CommonKit::logInfo(QStringLiteral("Stop-time audio persist: format=%1 file=%2 bytes=%3 took=%4ms")
                           .arg(output ? output->format : QStringLiteral("none"),
                                output && output->file ? output->file->filename : QStringLiteral("nil"))
                           .arg(output ? output->audioData.size() : 0)
                           .arg(timer.elapsed()),
                       asrLogCategory());
    co_return output;
}

} // namespace

StopTranscriptionSnapshot::AudioPersistTask
StopAudioPersistTask::start(QByteArray pcmData, qint64 durationMS, StopAudioPersistence::Saver saveFile,
                            StopAudioPersistence::Encoder encodeOGG) {
    if (pcmData.isEmpty())
        return nullptr;
    if (!saveFile) {
        saveFile = [](QByteArray audio, qint64 milliseconds, QString format) {
            return RecordingHistoryManager::shared().saveAudioFileInBackground(std::move(audio), milliseconds,
                                                                               std::move(format));
        };
    }
    if (!encodeOGG)
        encodeOGG = encodeSpeechOgg;
    auto completion = std::make_shared<CommonKit::Completion<std::optional<StopAudioPersistence::Output>>>();
    CommonKit::launch(
        QCoreApplication::instance(),
        [completion, pcmData, durationMS, saveFile, encodeOGG](CancellationToken) -> QCoro::Task<> {
            completion->resolve(co_await persistStopAudio(pcmData, durationMS, saveFile, encodeOGG));
        });
    return completion;
}

} // namespace TessimarCore
