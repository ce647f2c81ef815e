#include "ASRLog.h"
#include "HTTPRaceTranscriptionOutput.h"

#include <CommonKit/LogKit.h>
#include <TessimarCore/Errors/ErrorClassification.h>
#include <TessimarCore/Protocols/TranscriptionError.h>
#include <TessimarCore/Services/Language/WordCounter.h>
#include <TessimarCore/Services/Streaming/StreamingASRRaceDecision.h>
#include <TessimarCore/Services/Streaming/StreamingASRRaceTaskSet.h>
#include <TessimarCore/Services/Transcription/ASRSystemPrompt.h>
#include <TessimarCore/Services/Transcription/BatchTranscription.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>

#include <QCoreApplication>
#include <QPointer>

#include <cmath>

namespace TessimarCore {

using CommonKit::CancellationToken;
using namespace std::chrono;

namespace {

const QString noAudioForFallback = QStringLiteral("No audio data for fallback");

nanoseconds notNegative(nanoseconds value) {
    return std::max(value, nanoseconds(0));
}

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

// Cancels the race's remaining producers on every way out of the deciding loop.
class RaceExit {
public:
    explicit RaceExit(std::shared_ptr<StreamingASRRaceTaskSet> tasks)
        : m_tasks(std::move(tasks)) {}
    ~RaceExit() { m_tasks->cancelAll(); }
    RaceExit(const RaceExit&) = delete;
    RaceExit& operator=(const RaceExit&) = delete;

private:
    std::shared_ptr<StreamingASRRaceTaskSet> m_tasks;
};

} // namespace

// The race.

QCoro::Task<StopTranscriptionResult> LLMTranscriptionService::raceHTTPFallbackAgainstStreaming(
    StopTranscriptionSnapshot snapshot, DeadlineAnchor deadlineAnchor,
    nanoseconds streamingCompletionDeadline, CancellationToken cancel) {
    QPointer<LLMTranscriptionService> self(this);
    const qint64 token = snapshot.sessionToken;
    stopIfStreamingRejected(token, cancel);
    CommonKit::logInfo(
        QStringLiteral("ASR fallback race started: session_token=%1 race_start_ms=%2")
            .arg(token)
            .arg(QString::number(double((monotonicNow() - deadlineAnchor.instant).count()) / 1e6, 'f', 0)),
        asrLogCategory());
    const nanoseconds noSpeechDecisionDelay =
        notNegative(deadlineAnchor.instant + m_stopTiming.noSpeechDecisionOffset - monotonicNow());
    const nanoseconds streamingWatchTimeout =
        notNegative(deadlineAnchor.instant + m_stopTiming.streamingWatchOffset - monotonicNow());

    StreamingASRRaceDecision<HTTPRaceTranscriptionOutput> decision(noSpeechDecisionDelay == nanoseconds(0));

    auto tasks = std::make_shared<StreamingASRRaceTaskSet>(3);
    auto signals = std::make_shared<CommonKit::AsyncChannel<RaceSignal>>();
    const auto sender = signals->sender();
    // Whichever producer ends last finishes the stream, unless the race was over first.
    const auto endStep = [tasks, sender] {
        if (tasks->markTaskEnded())
            sender.finish();
    };
    const QByteArray pcmData = snapshot.pcmData;
    const PersistTask persistTask = snapshot.audioPersistTask;
    tasks->append(CommonKit::launch(
        this, [self, sender, endStep, pcmData, persistTask, token](CancellationToken own) -> QCoro::Task<> {
            const HTTPRaceResult result =
                co_await self->httpFallbackRaceResult(pcmData, persistTask, token, own);
            if (!own.isCancelled())
                sender.send(RaceSignal::http(result));
            endStep();
        }));
    tasks->append(CommonKit::launch(
        this,
        [self, sender, endStep, streamingWatchTimeout, streamingCompletionDeadline,
         token](CancellationToken own) -> QCoro::Task<> {
            const RaceSignal signal = co_await self->waitForStreamingASRRaceSignal(
                streamingWatchTimeout, streamingCompletionDeadline, token, own);
            if (!own.isCancelled() && self) {
                sender.send(signal);
                if (std::holds_alternative<RaceSignal::StreamingUnavailable>(signal.value())) {
                    const bool invalidated =
                        co_await self->waitForStreamingRaceSessionInvalidation(token, own);
                    if (invalidated && !own.isCancelled())
                        sender.send(RaceSignal::sessionInvalidated());
                }
            }
            endStep();
        }));
    tasks->append(CommonKit::launch(
        this,
        [sender, endStep, noSpeechDecisionDelay,
         sleep = m_stopTiming.sleep](CancellationToken own) -> QCoro::Task<> {
            if (noSpeechDecisionDelay > nanoseconds(0)) {
                try {
                    co_await sleep(milliseconds(std::llround(double(noSpeechDecisionDelay.count()) / 1e6)),
                                   own);
                } catch (const CommonKit::CancelledError&) {
                }
            }
            if (!own.isCancelled())
                sender.send(RaceSignal::noSpeechDecisionDeadline());
            endStep();
        }));
    signals->onTermination([tasks](CommonKit::ChannelTermination) { tasks->cancelAll(); });
    const RaceExit exit(tasks);

    using Decision = StreamingASRRaceDecision<HTTPRaceTranscriptionOutput>;
    const auto giveUpStreaming = [this] {
        setStreamingRaceWinner(StreamingASRRaceWinner::httpFallback);
        setLastStreamingRefineResult(std::nullopt);
        store(m_activeStreamingRefineKind, std::optional<QString>(), Property::activeStreamingRefineKind);
        cleanupStreaming();
    };
    // Acts on a decision; nothing when the race goes on.
    const auto act =
        [&](const Decision::Decision& decided) -> std::optional<QCoro::Task<StopTranscriptionResult>> {
        if (std::holds_alternative<Decision::StreamingWins>(decided))
            return finishStreamingRaceWinner(persistTask, token, cancel);
        if (const auto* http = std::get_if<Decision::HTTPWins>(&decided)) {
            if (!http->output)
                return finishHTTPRaceWinner(QString(), std::nullopt, persistTask, token, http->outcome,
                                            cancel);
            return finishHTTPRaceWinner(http->output->text, http->output->metadata, persistTask, token,
                                        http->outcome, cancel);
        }
        if (const auto* fail = std::get_if<Decision::Fail>(&decided)) {
            setState(TranscriptionState::failed(fail->message));
            finishEventStream(TranscriptionEvent::error(fail->message));
            throw TranscriptionError::transcriptionFailed(fail->message);
        }
        // A superseded race leaves the event stream alone: it is the newer attempt's now.
        if (std::holds_alternative<Decision::Invalidated>(decided))
            throw TranscriptionError::sessionInvalidated();
        return std::nullopt;
    };

    while (true) {
        std::optional<RaceSignal> signal;
        try {
            signal = co_await signals->next(cancel);
        } catch (const CommonKit::CancelledError&) {
            break;
        }
        if (!signal)
            break;
        if (!self || token != m_sessionToken)
            throw TranscriptionError::sessionInvalidated();
        stopIfStreamingRejected(token, cancel);
        bool givesUp = false;
        const Decision::Decision decided =
            decision.onSignal(*signal, !m_streamingFinalSegments.isEmpty(), givesUp);
        if (givesUp)
            giveUpStreaming();
        if (std::holds_alternative<Decision::Wait>(decided)) {
            if (const auto* http = std::get_if<RaceSignal::Http>(&signal->value())) {
                if (std::holds_alternative<HTTPRaceResult::Success>(http->result.value()))
                    CommonKit::logInfo(
                        QStringLiteral(
                            "HTTP ASR race result pending while WebSocket final candidate finishes"),
                        asrLogCategory());
                else if (std::holds_alternative<HTTPRaceResult::NoSpeech>(http->result.value()))
                    CommonKit::logInfo(
                        QStringLiteral("HTTP ASR no-speech result pending while WebSocket remains alive"),
                        asrLogCategory());
            }
            continue;
        }
        auto finishing = act(decided);
        co_return co_await std::move(*finishing);
    }

    // A race given up because the stop was cancelled decides nothing.
    cancel.throwIfCancelled();
    if (!self || token != m_sessionToken)
        throw TranscriptionError::sessionInvalidated();
    bool givesUp = false;
    const Decision::Decision decided = decision.onDrained(!m_streamingFinalSegments.isEmpty(), givesUp);
    if (givesUp)
        giveUpStreaming();
    auto finishing = act(decided);
    co_return co_await std::move(*finishing);
}

// The race's watches of the streaming side.

QCoro::Task<LLMTranscriptionService::RaceSignal> LLMTranscriptionService::waitForStreamingASRRaceSignal(
    nanoseconds timeout, nanoseconds streamingCompletionDeadline, qint64 token, CancellationToken cancel) {
    QPointer<LLMTranscriptionService> self(this);
    const auto sleep = m_stopTiming.sleep;
    const auto step = m_stopTiming.pollStep;
    const nanoseconds noFinalDeadline = monotonicNow() + timeout;
    while (true) {
        if (!self)
            co_return RaceSignal::streamingUnavailable();
        const bool finals = !m_streamingFinalSegments.isEmpty();
        const RaceSignal mapped = finals ? RaceSignal::streamingReady() : RaceSignal::streamingUnavailable();
        if (token != m_sessionToken || cancel.isCancelled())
            co_return mapped;
        if (m_streamingSessionFinished || m_streamingEncounteredFatalError || m_streamingEventPipelineClosed)
            co_return mapped;
        const nanoseconds now = monotonicNow();
        if (finals && now >= streamingCompletionDeadline)
            co_return RaceSignal::streamingReady();
        if (!finals && now >= noFinalDeadline)
            co_return RaceSignal::streamingUnavailable();
        try {
            co_await sleep(step, cancel);
        } catch (const CommonKit::CancelledError&) {
        }
    }
}

QCoro::Task<bool> LLMTranscriptionService::waitForStreamingRaceSessionInvalidation(qint64 token,
                                                                                   CancellationToken cancel) {
    QPointer<LLMTranscriptionService> self(this);
    const auto sleep = m_stopTiming.sleep;
    const auto step = m_stopTiming.pollStep;
    while (true) {
        if (!self)
            co_return true;
        if (token != m_sessionToken || cancel.isCancelled())
            co_return token != m_sessionToken;
        try {
            co_await sleep(step, cancel);
        } catch (const CommonKit::CancelledError&) {
        }
    }
}

QCoro::Task<> LLMTranscriptionService::waitForStreamingRefineGrace(qint64 token, milliseconds duration,
                                                                   CancellationToken cancel) {
    if (!m_streamingRefineConfig || m_streamingFinalSegments.join(QString()).trimmed().isEmpty())
        co_return;
    QPointer<LLMTranscriptionService> self(this);
    const auto sleep = m_stopTiming.sleep;
    const auto step = m_stopTiming.pollStep;
    const nanoseconds deadline = monotonicNow() + duration;
    // A cancelled stop does not wait out the grace: it returns at its next check.
    while (self && !cancel.isCancelled() && monotonicNow() < deadline && token == m_sessionToken &&
           !m_streamingEncounteredFatalError && !m_streamingEventPipelineClosed &&
           !m_lastStreamingRefineResult && !m_streamingSessionFinished) {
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
LLMTranscriptionService::httpFallbackRaceResult(QByteArray pcmData, PersistTask persistTask,
                                                qint64 sessionToken, CancellationToken cancel) {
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
        stopIfStreamingRejected(sessionToken, cancel);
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

QCoro::Task<StopTranscriptionResult> LLMTranscriptionService::finishHTTPRaceWinner(
    QString text, std::optional<HTTPRaceTranscriptionMetadata> metadata, PersistTask persistTask,
    qint64 sessionToken, QString outcome, CancellationToken cancel) {
    QPointer<LLMTranscriptionService> self(this);
    cancel.throwIfCancelled();
    if (sessionToken != m_sessionToken)
        throw TranscriptionError::sessionInvalidated();
    setStreamingRaceWinner(StreamingASRRaceWinner::httpFallback);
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
    stopIfStreamingRejected(sessionToken, cancel);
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
    cleanupStreaming();
    logStreamingAttemptSummary(sessionToken, outcome, 0);
    setState(TranscriptionState::completed(text));
    finishEventStream(TranscriptionEvent::final(text));
    co_return StopTranscriptionResult{text, currentAudioAttachment(), nullptr, std::nullopt};
}

QCoro::Task<StopTranscriptionResult>
LLMTranscriptionService::finishStreamingRaceWinner(PersistTask persistTask, qint64 sessionToken,
                                                   CancellationToken cancel) {
    QPointer<LLMTranscriptionService> self(this);
    co_await waitForStreamingRefineGrace(sessionToken, m_stopTiming.refineGrace, cancel);
    const auto ensureCurrent = [&] {
        if (!self)
            throw TranscriptionError::sessionInvalidated();
        cancel.throwIfCancelled();
        if (sessionToken != m_sessionToken)
            throw TranscriptionError::sessionInvalidated();
    };
    ensureCurrent();
    const std::optional<StreamingASRMetrics> metrics =
        m_streamingClient ? std::optional(m_streamingClient->metrics()) : std::nullopt;
    ensureCurrent();
    storeAlways(m_lastStreamingMetrics, metrics, Property::lastStreamingMetrics);
    stopIfStreamingRejected(sessionToken, cancel);
    setStreamingRaceWinner(StreamingASRRaceWinner::streaming);
    store(m_lastASRModelUsed, std::optional(m_lastStreamingServerModel.value_or(QStringLiteral("stream-c"))),
          Property::lastASRModelUsed);
    store(m_lastStreamingUsedFallback, std::optional(false), Property::lastStreamingUsedFallback);
    const QStringList segments = m_streamingFinalSegments;
    cleanupStreaming();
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
