#include "StopHTTPFallback.h"

#include "ASRLog.h"
#include "WholeRecordingTranscription.h"

#include <CommonKit/Completion.h>
#include <CommonKit/Error.h>
#include <CommonKit/LogKit.h>
#include <TessimarCore/Errors/ErrorClassification.h>
#include <TessimarCore/Protocols/TranscriptionError.h>
#include <TessimarCore/Services/Language/WordCounter.h>
#include <TessimarCore/Services/Transcription/ASRSystemPrompt.h>
#include <TessimarCore/Services/Transcription/BatchTranscription.h>
#include <TessimarCore/Services/Transcription/TranscriptionAttemptHost.h>
#include <TessimarCore/Services/Transcription/TranscriptionDiagnostics.h>

#include <QUuid>

namespace TessimarCore {

using CommonKit::CancellationToken;

namespace {

const QString noAudioForFallback = QStringLiteral("No audio data for fallback");

// The request format and format name of a stored recording: WAV only for exactly "wav".
std::pair<AudioRecorder::Format, QString> requestFormat(const StopAudioPersistence::Output& output) {
    if (output.format == QLatin1String("wav"))
        return {AudioRecorder::Format::wav, QStringLiteral("wav")};
    return {AudioRecorder::Format::ogg, QStringLiteral("ogg")};
}

QString fallbackLogTail(const StopAudioPersistence::Output& output, const QString& formatName,
                        qsizetype pcmBytes) {
    return QStringLiteral("%1 bytes %2 (from %3 bytes PCM, persisted=%4)")
        .arg(output.audioData.size())
        .arg(formatName)
        .arg(pcmBytes)
        .arg(output.file ? output.file->filename : QStringLiteral("nil"));
}

// The attempt's logical action as the request's client session.
std::optional<QUuid> clientSessionID(const std::optional<QString>& logicalActionID) {
    if (!logicalActionID)
        return std::nullopt;
    const QUuid id = QUuid::fromString(*logicalActionID);
    return id.isNull() ? std::nullopt : std::optional(id);
}

} // namespace

QCoro::Task<QString> StopHTTPFallback::transcribe(TranscriptionAttemptHost& host, QByteArray pcmData,
                                                  PersistTask persistTask, qint64 sessionToken,
                                                  CancellationToken cancel) {
    const QPointer<QObject> alive(&host.lifetime());
    const std::optional<QUuid> sessionID = clientSessionID(host.diagnostics().lastLogicalActionId());
    cancel.throwIfCancelled();
    if (pcmData.isEmpty())
        throw TranscriptionError::transcriptionFailed(noAudioForFallback);
    std::optional<StopAudioPersistence::Output> output;
    if (persistTask)
        output = co_await CommonKit::awaitCompletion(persistTask);
    if (!alive)
        throw TranscriptionError::sessionInvalidated();
    cancel.throwIfCancelled();
    if (!output)
        throw TranscriptionError::transcriptionFailed(noAudioForFallback);
    if (sessionToken != host.sessionToken())
        throw TranscriptionError::sessionInvalidated();
    const auto [format, formatName] = requestFormat(*output);
    CommonKit::logInfo(QStringLiteral("HTTP fallback: ") +
                           fallbackLogTail(*output, formatName, pcmData.size()),
                       asrLogCategory());
    host.diagnostics().setLastAudioFileType(std::optional(QStringLiteral("audio/") + formatName));
    host.diagnostics().setLastAudioFileSize(std::optional<qint64>(output->audioData.size()));
    host.diagnostics().setLastAudioFile(output->file);
    host.diagnostics().setLastAudioSaveDuration(output->saveDuration);
    co_return co_await WholeRecordingTranscription::request(
        host, output->audioData, format, host.diagnostics().lastRecordingDuration(), sessionID, cancel);
}

QCoro::Task<StopHTTPFallback::RaceResult>
StopHTTPFallback::raceResult(QPointer<QObject> alive, TranscriptionAttemptHost* host, QByteArray pcmData,
                             PersistTask persistTask, qint64 sessionToken,
                             std::function<void()> ensureNotRejected, CancellationToken cancel) {
    const std::optional<QUuid> sessionID =
        clientSessionID(alive ? host->diagnostics().lastLogicalActionId() : std::nullopt);
    try {
        if (pcmData.isEmpty() || !persistTask)
            throw TranscriptionError::transcriptionFailed(noAudioForFallback);
        const auto output = co_await CommonKit::awaitCompletion(persistTask);
        if (!output)
            throw TranscriptionError::transcriptionFailed(noAudioForFallback);
        cancel.throwIfCancelled();
        if (!alive || sessionToken != host->sessionToken())
            throw TranscriptionError::sessionInvalidated();
        ensureNotRejected();
        const auto [format, formatName] = requestFormat(*output);
        // The request keeps its bookkeeping off this attempt until the HTTP side wins. Its provider is
        // asr-a without touching the user's shared setting.
        BatchTranscription request = host->makeBatchTranscription(nullptr);
        CommonKit::logInfo(QStringLiteral("HTTP fallback race ASR: ") +
                               fallbackLogTail(*output, formatName, pcmData.size()),
                           asrLogCategory());
        const double duration = host->diagnostics().lastRecordingDuration();
        const std::optional<QStringList> dictionary = host->dictionary();
        const QString text =
            co_await request.transcribe(output->audioData, format, duration, sessionID, cancel);
        const auto& upload = request.upload();
        const auto& annotation = request.annotation();
        const auto& refinement = request.refinement();
        HTTPRaceTranscriptionOutput race{
            text,
            {annotation ? annotation->language : std::nullopt,
             annotation ? annotation->emotion : std::nullopt, upload ? upload->requestDuration : std::nullopt,
             upload ? upload->uploadDuration : std::nullopt, upload ? upload->totalDuration : std::nullopt,
             upload ? std::optional(upload->route) : std::nullopt, request.networkDuration(),
             dictionary ? std::optional<qint64>(dictionary->size()) : std::nullopt,
             QStringLiteral("audio/") + formatName, output->audioData.size(), QStringLiteral("asr-a"),
             refinement ? refinement->result : std::nullopt,
             refinement && refinement->result ? refinement->kind : std::nullopt}};
        if (isUsableHTTPASRText(text, duration, dictionary))
            co_return RaceResult::success(std::move(race));
        race.metadata.refineResult.reset();
        race.metadata.refineKind.reset();
        co_return RaceResult::noSpeech(std::move(race));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (isHTTPNoSpeechError(error))
            co_return RaceResult::noSpeech(std::nullopt);
        co_return RaceResult::failure(CommonKit::describeError(error));
    }
}

bool StopHTTPFallback::isUsableHTTPASRText(const QString& text, double duration,
                                           const std::optional<QStringList>& dictionary) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || ASRSystemPrompt::isASRHallucination(trimmed, dictionary))
        return false;
    if (duration > 0)
        return double(WordCounter::count(trimmed)) / duration <= 10.0;
    return true;
}

bool StopHTTPFallback::isHTTPNoSpeechError(const std::exception_ptr& error) {
    if (classifyError(error).category == ErrorCategory::noSpeech)
        return true;
    const QString description = CommonKit::describeError(error).toLower();
    for (const char* phrase : {"silent audio", "no speech", "empty transcription", "empty text"}) {
        if (description.contains(QLatin1String(phrase)))
            return true;
    }
    return false;
}

} // namespace TessimarCore
