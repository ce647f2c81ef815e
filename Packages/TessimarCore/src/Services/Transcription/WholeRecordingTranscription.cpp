#include "WholeRecordingTranscription.h"

#include <CommonKit/Error.h>
#include <CommonKit/LogKit.h>
#include <TessimarCore/Protocols/TranscriptionError.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>
#include <TessimarCore/Services/Transcription/BatchTranscription.h>
#include <TessimarCore/Services/Transcription/TranscriptionAttemptHost.h>
#include <TessimarCore/Services/Transcription/TranscriptionAudioRecording.h>
#include <TessimarCore/Services/Transcription/TranscriptionDiagnostics.h>

#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cmath>
#include <exception>

namespace TessimarCore {

using CommonKit::CancellationToken;

namespace {

// Seconds a whole recording may claim: finite and positive, at most 599; otherwise 0.
double clampedRecordingDuration(double seconds) {
    return std::isfinite(seconds) && seconds > 0 ? std::min(seconds, 599.0) : 0.0;
}

} // namespace

QCoro::Task<QString> WholeRecordingTranscription::request(TranscriptionAttemptHost& host,
                                                          QByteArray audioData, AudioRecorder::Format format,
                                                          double duration,
                                                          std::optional<QUuid> clientSessionID,
                                                          CancellationToken cancel) {
    host.diagnostics().beginRequest(AudioRecorder::mimeType(format), audioData.size());
    BatchTranscription batch = host.makeBatchTranscription(&host.lifetime());
    const QPointer<QObject> alive(&host.lifetime());
    std::exception_ptr failure;
    QString text;
    try {
        text = co_await batch.transcribe(std::move(audioData), format, duration, clientSessionID, cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    if (alive)
        host.diagnostics().takeRequestOutcome(batch);
    if (failure)
        std::rethrow_exception(failure);
    co_return text;
}

QCoro::Task<TranscriptionResult>
WholeRecordingTranscription::transcribe(TranscriptionAttemptHost& host, QByteArray audioData,
                                        AudioRecorder::Format format, double duration,
                                        std::optional<QUuid> clientSessionID, CancellationToken cancel) {
    host.diagnostics().setLastRecordingDuration(duration);
    host.diagnostics().clearTimings();
    const QPointer<QObject> alive(&host.lifetime());
    const QString text =
        co_await request(host, std::move(audioData), format, duration, clientSessionID, cancel);
    if (!alive)
        throw TranscriptionError::sessionInvalidated();
    const TranscriptionDiagnostics& learnt = host.diagnostics();
    const std::optional<QStringList> dictionary = host.dictionary();
    co_return TranscriptionResult{text,
                                  learnt.detectedLanguage(),
                                  learnt.detectedEmotion(),
                                  learnt.lastAudioStopDuration(),
                                  learnt.lastAudioSaveDuration(),
                                  learnt.lastOSSRequestDuration(),
                                  learnt.lastOSSUploadDuration(),
                                  learnt.lastOSSTotalDuration(),
                                  learnt.lastOSSProvider(),
                                  learnt.lastASRNetworkDuration(),
                                  dictionary ? std::optional<qint64>(dictionary->size()) : std::nullopt};
}

QCoro::Task<QString>
WholeRecordingTranscription::transcribeFile(TranscriptionAttemptHost& host, QString path,
                                            const TranscriptionAudioRecording& recorder) {
    host.setState(TranscriptionState::processing());
    host.setStreamingRefineConfig(std::nullopt);
    host.diagnostics().beginWholeRecording(0.0);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const auto error = TranscriptionError::unknown(file.errorString());
        host.setState(TranscriptionState::failed(error.errorDescription()));
        throw error;
    }
    const QByteArray bytes = file.readAll();
    const QPointer<QObject> alive(&host.lifetime());
    try {
        const QString text = co_await request(
            host, bytes, recorder.format(), clampedRecordingDuration(recorder.duration()), std::nullopt, {});
        if (alive)
            host.setState(TranscriptionState::completed(text));
        co_return text;
    } catch (...) {
        if (alive)
            host.setState(TranscriptionState::failed(CommonKit::describeError(std::current_exception())));
        throw;
    }
}

QCoro::Task<QString> WholeRecordingTranscription::transcribeUploadedAudio(TranscriptionAttemptHost& host,
                                                                          QByteArray data, QString mimeType,
                                                                          double duration) {
    host.setState(TranscriptionState::processing());
    host.diagnostics().beginWholeRecording(0.0);
    BatchTranscription batch = host.makeBatchTranscription(&host.lifetime());
    const QPointer<QObject> alive(&host.lifetime());
    try {
        const QString text = co_await batch.transcribeWithoutPrompt(std::move(data), mimeType, duration, {});
        if (!alive)
            throw TranscriptionError::sessionInvalidated();
        host.diagnostics().takeRequestOutcome(batch);
        host.setState(TranscriptionState::completed(text));
        co_return text;
    } catch (...) {
        if (alive) {
            host.diagnostics().takeRequestOutcome(batch);
            host.setState(TranscriptionState::failed(CommonKit::describeError(std::current_exception())));
        }
        throw;
    }
}

QCoro::Task<QString> WholeRecordingTranscription::retryFromAudioFile(
    TranscriptionAttemptHost& host, QString filename, std::optional<QString> audioFileType,
    std::optional<double> duration, std::optional<StreamingRefineConfig> refineConfig) {
    auto& history = RecordingHistoryManager::shared();
    const std::optional<QByteArray> audio =
        history.isEnabled() ? history.getAudioData(filename) : std::optional<QByteArray>();
    if (!audio)
        throw TranscriptionError::unknown(QStringLiteral("Recording file not found"));
    host.setState(TranscriptionState::processing());
    host.setStreamingRefineConfig(std::move(refineConfig));
    const double used = clampedRecordingDuration(duration.value_or(0.0));
    host.diagnostics().beginWholeRecording(used);
    const AudioRecorder::Format format = savedAudioFormat(audioFileType, filename);
    const QPointer<QObject> alive(&host.lifetime());
    std::exception_ptr failure;
    QString text;
    try {
        text = co_await request(host, *audio, format, used, std::nullopt, {});
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) {
        if (failure)
            std::rethrow_exception(failure);
        co_return text;
    }
    if (failure) {
        const QString description = CommonKit::describeError(failure);
        host.setState(TranscriptionState::failed(description));
        host.finishEventStream(TranscriptionEvent::error(description));
        std::rethrow_exception(failure);
    }
    host.setState(TranscriptionState::completed(text));
    host.finishEventStream(TranscriptionEvent::final(text));
    co_return text;
}

AudioRecorder::Format
WholeRecordingTranscription::savedAudioFormat(const std::optional<QString>& audioFileType,
                                              const QString& filename) {
    const QString extension = QFileInfo(filename).suffix();
    const std::optional<QString> candidates[] = {
        audioFileType, filename.contains(QLatin1Char('.')) ? std::optional(extension) : std::nullopt};
    for (const auto& candidate : candidates) {
        if (!candidate)
            continue;
        const QString normalized = candidate->trimmed().toLower();
        if (normalized.isEmpty())
            continue;
        const QStringList pieces = normalized.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const QString token = pieces.isEmpty() ? normalized : pieces.last();
        if (token == QLatin1String("opus"))
            return AudioRecorder::Format::ogg;
        if (const auto format = AudioRecorder::formatFromRawValue(token))
            return *format;
    }
    return AudioRecorder::Format::ogg;
}

} // namespace TessimarCore
