#include "ASRLog.h"
#include "HTTPFallbackRace.h"
#include "HTTPRaceTranscriptionOutput.h"
#include "StreamingAttempt.h"

#include <CommonKit/LogKit.h>
#include <TessimarCore/Errors/ErrorClassification.h>
#include <TessimarCore/Protocols/TranscriptionError.h>
#include <TessimarCore/Services/Language/WordCounter.h>
#include <TessimarCore/Services/Transcription/ASRSystemPrompt.h>
#include <TessimarCore/Services/Transcription/BatchTranscription.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>

#include <QCoreApplication>
#include <QPointer>

namespace TessimarCore {

using CommonKit::CancellationToken;
using namespace std::chrono;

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

} // namespace

// The race.

QCoro::Task<StopTranscriptionResult> LLMTranscriptionService::raceHTTPFallbackAgainstStreaming(
    StopTranscriptionSnapshot snapshot, std::shared_ptr<StreamingAttempt> session,
    DeadlineAnchor deadlineAnchor, nanoseconds streamingCompletionDeadline, CancellationToken cancel) {
    QPointer<LLMTranscriptionService> self(this);
    const qint64 token = snapshot.sessionToken;
    stopIfStreamingRejected(session, token, cancel);
    CommonKit::logInfo(
        QStringLiteral("ASR fallback race started: session_token=%1 race_start_ms=%2")
            .arg(token)
            .arg(QString::number(double((monotonicNow() - deadlineAnchor.instant).count()) / 1e6, 'f', 0)),
        asrLogCategory());

    HTTPFallbackRace::Streaming streaming{
        [self, token] { return self && self->m_sessionToken == token; },
        [self, session] { return self && !session->finalSegments().isEmpty(); },
        [self, session] {
            return self && (session->sessionFinished() || session->encounteredFatalError() ||
                            session->eventPipelineClosed());
        }};
    // The race calls the last two only once the first passed.
    HTTPFallbackRace::Hooks hooks{
        [self, token] {
            if (!self || token != self->m_sessionToken)
                throw TranscriptionError::sessionInvalidated();
        },
        [this, session, token, cancel] { stopIfStreamingRejected(session, token, cancel); },
        [this, session] {
            session->setRaceWinner(StreamingASRRaceWinner::httpFallback);
            setLastStreamingRefineResult(std::nullopt);
            store(m_activeStreamingRefineKind, std::optional<QString>(), Property::activeStreamingRefineKind);
            cleanupStreaming(session);
        }};
    HTTPFallbackRace race(this, std::move(streaming), std::move(hooks),
                          {m_stopTiming.monotonicNow, m_stopTiming.sleep, m_stopTiming.pollStep,
                           deadlineAnchor.instant, m_stopTiming.noSpeechDecisionOffset,
                           m_stopTiming.streamingWatchOffset, streamingCompletionDeadline});
    const QByteArray pcmData = snapshot.pcmData;
    const PersistTask persistTask = snapshot.audioPersistTask;
    HTTPFallbackRace::HTTPRequest http = [self, session, pcmData, persistTask, token](CancellationToken own) {
        return self->httpFallbackRaceResult(session, pcmData, persistTask, token, own);
    };
    const HTTPFallbackRace::Verdict verdict = co_await race.run(std::move(http), cancel);

    using Decision = HTTPFallbackRace::Decision;
    if (std::holds_alternative<Decision::StreamingWins>(verdict))
        co_return co_await finishStreamingRaceWinner(session, persistTask, token, cancel);
    if (const auto* http = std::get_if<Decision::HTTPWins>(&verdict)) {
        if (!http->output)
            co_return co_await finishHTTPRaceWinner(session, QString(), std::nullopt, persistTask, token,
                                                    http->outcome, cancel);
        co_return co_await finishHTTPRaceWinner(session, http->output->text, http->output->metadata,
                                                persistTask, token, http->outcome, cancel);
    }
    if (const auto* fail = std::get_if<Decision::Fail>(&verdict)) {
        setState(TranscriptionState::failed(fail->message));
        finishEventStream(TranscriptionEvent::error(fail->message));
        throw TranscriptionError::transcriptionFailed(fail->message);
    }
    // A superseded race leaves the event stream alone: it is the newer attempt's now.
    throw TranscriptionError::sessionInvalidated();
}

// The grace a streaming winner gives the server's refinement.

QCoro::Task<> LLMTranscriptionService::waitForStreamingRefineGrace(std::shared_ptr<StreamingAttempt> session,
                                                                   qint64 token, milliseconds duration,
                                                                   CancellationToken cancel) {
    if (!m_streamingRefineConfig || session->finalSegments().join(QString()).trimmed().isEmpty())
        co_return;
    QPointer<LLMTranscriptionService> self(this);
    const auto sleep = m_stopTiming.sleep;
    const auto step = m_stopTiming.pollStep;
    const nanoseconds deadline = monotonicNow() + duration;
    // A cancelled stop does not wait out the grace: it returns at its next check.
    while (self && !cancel.isCancelled() && monotonicNow() < deadline && token == m_sessionToken &&
           !session->encounteredFatalError() && !session->eventPipelineClosed() &&
           !m_lastStreamingRefineResult && !session->sessionFinished()) {
        try {
            co_await sleep(step, cancel);
        } catch (const CommonKit::CancelledError&) {
            co_return;
        }
    }
}

// The HTTP fallback.

std::optional<QUuid> LLMTranscriptionService::clientSessionID() const {
    if (!m_lastLogicalActionId)
        return std::nullopt;
    const QUuid id = QUuid::fromString(*m_lastLogicalActionId);
    return id.isNull() ? std::nullopt : std::optional(id);
}

QCoro::Task<QString> LLMTranscriptionService::httpFallbackFromPCM(QByteArray pcmData, PersistTask persistTask,
                                                                  qint64 sessionToken,
                                                                  CancellationToken cancel) {
    QPointer<LLMTranscriptionService> self(this);
    const std::optional<QUuid> sessionID = clientSessionID();
    cancel.throwIfCancelled();
    if (pcmData.isEmpty())
        throw TranscriptionError::transcriptionFailed(noAudioForFallback);
    std::optional<StopAudioPersistence::Output> output;
    if (persistTask)
        output = co_await CommonKit::awaitCompletion(persistTask);
    if (!self)
        throw TranscriptionError::sessionInvalidated();
    cancel.throwIfCancelled();
    if (!output)
        throw TranscriptionError::transcriptionFailed(noAudioForFallback);
    if (sessionToken != m_sessionToken)
        throw TranscriptionError::sessionInvalidated();
    const auto [format, formatName] = requestFormat(*output);
    CommonKit::logInfo(QStringLiteral("HTTP fallback: ") +
                           fallbackLogTail(*output, formatName, pcmData.size()),
                       asrLogCategory());
    store(m_lastAudioFileType, std::optional(QStringLiteral("audio/") + formatName),
          Property::lastAudioFileType);
    store(m_lastAudioFileSize, std::optional<qint64>(output->audioData.size()), Property::lastAudioFileSize);
    storeAlways(m_lastAudioFile, output->file, Property::lastAudioFile);
    co_return co_await transcribeCore(output->audioData, format, m_lastRecordingDuration, sessionID, cancel);
}

QCoro::Task<LLMTranscriptionService::HTTPRaceResult>
LLMTranscriptionService::httpFallbackRaceResult(std::shared_ptr<StreamingAttempt> session, QByteArray pcmData,
                                                PersistTask persistTask, qint64 sessionToken,
                                                CancellationToken cancel) {
    QPointer<LLMTranscriptionService> self(this);
    const std::optional<QUuid> sessionID = clientSessionID();
    try {
        if (pcmData.isEmpty() || !persistTask)
            throw TranscriptionError::transcriptionFailed(noAudioForFallback);
        const auto output = co_await CommonKit::awaitCompletion(persistTask);
        if (!output)
            throw TranscriptionError::transcriptionFailed(noAudioForFallback);
        cancel.throwIfCancelled();
        if (!self || sessionToken != m_sessionToken)
            throw TranscriptionError::sessionInvalidated();
        stopIfStreamingRejected(session, sessionToken, cancel);
        const auto [format, formatName] = requestFormat(*output);
        // The request keeps its bookkeeping off this attempt until the HTTP side wins. Its provider is
        // asr-a without touching the user's shared setting.
        BatchTranscription request = makeBatchTranscription(nullptr);
        CommonKit::logInfo(QStringLiteral("HTTP fallback race ASR: ") +
                               fallbackLogTail(*output, formatName, pcmData.size()),
                           asrLogCategory());
        const double duration = m_lastRecordingDuration;
        const std::optional<QStringList> dictionary = m_dictionary;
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
            co_return HTTPRaceResult::success(std::move(race));
        race.metadata.refineResult.reset();
        race.metadata.refineKind.reset();
        co_return HTTPRaceResult::noSpeech(std::move(race));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (isHTTPNoSpeechError(error))
            co_return HTTPRaceResult::noSpeech(std::nullopt);
        co_return HTTPRaceResult::failure(CommonKit::describeError(error));
    }
}

bool LLMTranscriptionService::isUsableHTTPASRText(const QString& text, double duration,
                                                  const std::optional<QStringList>& dictionary) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || ASRSystemPrompt::isASRHallucination(trimmed, dictionary))
        return false;
    if (duration > 0)
        return double(WordCounter::count(trimmed)) / duration <= 10.0;
    return true;
}

bool LLMTranscriptionService::isHTTPNoSpeechError(const std::exception_ptr& error) {
    if (classifyError(error).category == ErrorCategory::noSpeech)
        return true;
    const QString description = CommonKit::describeError(error).toLower();
    for (const char* phrase : {"silent audio", "no speech", "empty transcription", "empty text"}) {
        if (description.contains(QLatin1String(phrase)))
            return true;
    }
    return false;
}

// The race's winners.

QCoro::Task<StopTranscriptionResult>
LLMTranscriptionService::finishHTTPRaceWinner(std::shared_ptr<StreamingAttempt> session, QString text,
                                              std::optional<HTTPRaceTranscriptionMetadata> metadata,
                                              PersistTask persistTask, qint64 sessionToken, QString outcome,
                                              CancellationToken cancel) {
    QPointer<LLMTranscriptionService> self(this);
    cancel.throwIfCancelled();
    if (sessionToken != m_sessionToken)
        throw TranscriptionError::sessionInvalidated();
    session->setRaceWinner(StreamingASRRaceWinner::httpFallback);
    store(m_lastASRModelUsed,
          std::optional(metadata ? metadata->asrProviderRawValue : QStringLiteral("asr-a")),
          Property::lastASRModelUsed);
    const std::optional<StreamingRefineResult> refine = metadata ? metadata->refineResult : std::nullopt;
    storeAlways(m_lastStreamingRefineResult, refine, Property::lastStreamingRefineResult);
    if (refine) {
        store(m_lastStreamingRefineKind, metadata->refineKind, Property::lastStreamingRefineKind);
        store(m_lastRefineResultSource, std::optional(RefineResultSource(RefineResultSource::httpFallback)),
              Property::lastRefineResultSource);
    }
    store(m_activeStreamingRefineKind, std::optional<QString>(), Property::activeStreamingRefineKind);
    store(m_lastStreamingUsedFallback, std::optional(true), Property::lastStreamingUsedFallback);
    if (!m_lastStreamingError)
        storeAlways(m_lastStreamingError, std::optional(StreamingASRError::finalResultTimeout()),
                    Property::lastStreamingError);
    co_await applyStopPersistOutput(persistTask, sessionToken);
    if (!self)
        throw TranscriptionError::sessionInvalidated();
    cancel.throwIfCancelled();
    if (sessionToken != m_sessionToken)
        throw TranscriptionError::sessionInvalidated();
    stopIfStreamingRejected(session, sessionToken, cancel);
    if (metadata) {
        store(m_detectedLanguage, metadata->detectedLanguage, Property::detectedLanguage);
        store(m_detectedEmotion, metadata->detectedEmotion, Property::detectedEmotion);
        store(m_lastOSSRequestDuration, metadata->ossRequestDuration, Property::lastOSSRequestDuration);
        store(m_lastOSSUploadDuration, metadata->ossUploadDuration, Property::lastOSSUploadDuration);
        store(m_lastOSSTotalDuration, metadata->ossTotalDuration, Property::lastOSSTotalDuration);
        store(m_lastOSSProvider, metadata->ossProvider, Property::lastOSSProvider);
        store(m_lastASRNetworkDuration, metadata->asrNetworkDuration, Property::lastASRNetworkDuration);
        store(m_lastAudioFileType, std::optional(metadata->audioFileType), Property::lastAudioFileType);
        store(m_lastAudioFileSize, std::optional(metadata->audioFileSize), Property::lastAudioFileSize);
    }
    cleanupStreaming(session);
    logStreamingAttemptSummary(sessionToken, outcome, 0);
    setState(TranscriptionState::completed(text));
    finishEventStream(TranscriptionEvent::final(text));
    co_return StopTranscriptionResult{text, currentAudioAttachment(), nullptr, std::nullopt};
}

QCoro::Task<StopTranscriptionResult>
LLMTranscriptionService::finishStreamingRaceWinner(std::shared_ptr<StreamingAttempt> session,
                                                   PersistTask persistTask, qint64 sessionToken,
                                                   CancellationToken cancel) {
    QPointer<LLMTranscriptionService> self(this);
    co_await waitForStreamingRefineGrace(session, sessionToken, m_stopTiming.refineGrace, cancel);
    const auto ensureCurrent = [&] {
        if (!self)
            throw TranscriptionError::sessionInvalidated();
        cancel.throwIfCancelled();
        if (sessionToken != m_sessionToken)
            throw TranscriptionError::sessionInvalidated();
    };
    ensureCurrent();
    const std::optional<StreamingASRMetrics> metrics =
        session->client() ? std::optional(session->client()->metrics()) : std::nullopt;
    ensureCurrent();
    storeAlways(m_lastStreamingMetrics, metrics, Property::lastStreamingMetrics);
    stopIfStreamingRejected(session, sessionToken, cancel);
    session->setRaceWinner(StreamingASRRaceWinner::streaming);
    store(m_lastASRModelUsed, std::optional(m_lastStreamingServerModel.value_or(QStringLiteral("stream-c"))),
          Property::lastASRModelUsed);
    store(m_lastStreamingUsedFallback, std::optional(false), Property::lastStreamingUsedFallback);
    const QStringList segments = session->finalSegments();
    cleanupStreaming(session);
    logStreamingAttemptSummary(sessionToken, QStringLiteral("streaming_race_winner"), segments.size());
    co_return finishWithStreamingResult(segments.join(QString()), persistTask, sessionToken, std::nullopt);
}

StopTranscriptionResult LLMTranscriptionService::finishWithStreamingResult(
    QString text, PersistTask persistTask, qint64 sessionToken,
    std::optional<StopTranscriptionResult::EarlyRawDelivery> earlyRawDelivery) {
    setState(TranscriptionState::completed(text));
    finishEventStream(TranscriptionEvent::final(text));
    StopTranscriptionResult::PendingAudioAttachment pending;
    if (persistTask) {
        pending = std::make_shared<CommonKit::Completion<std::optional<TranscriptionAudioAttachment>>>();
        QPointer<LLMTranscriptionService> self(this);
        // Runs whatever becomes of the service; a late recording never writes into a newer attempt.
        CommonKit::launch(
            QCoreApplication::instance(),
            [self, persistTask, pending, sessionToken](CancellationToken) -> QCoro::Task<> {
                const auto output = co_await CommonKit::awaitCompletion(persistTask);
                std::optional<TranscriptionAudioAttachment> attachment;
                if (output && output->file) {
                    attachment = TranscriptionAudioAttachment{*output->file,
                                                              QStringLiteral("audio/") + output->format};
                    if (self && self->m_sessionToken == sessionToken) {
                        self->storeAlways(self->m_lastAudioFile, output->file, Property::lastAudioFile);
                        self->store(self->m_lastAudioFileType, std::optional(attachment->fileType),
                                    Property::lastAudioFileType);
                        self->store(self->m_lastAudioFileSize,
                                    std::optional<qint64>(output->audioData.size()),
                                    Property::lastAudioFileSize);
                    }
                }
                pending->resolve(std::move(attachment));
            });
    }
    return StopTranscriptionResult{std::move(text), std::nullopt, std::move(pending),
                                   std::move(earlyRawDelivery)};
}

} // namespace TessimarCore
