#include "ASRLog.h"
#include "StreamingAttempt.h"

#include <CommonKit/LogKit.h>
#include <OggOpus/OGGOpusConfig.h>
#include <OggOpus/OGGOpusEncoder.h>
#include <TessimarCore/Errors/ErrorClassification.h>
#include <TessimarCore/Protocols/TranscriptionError.h>
#include <TessimarCore/Services/Audio/RecordingStopDiagnostics.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>
#include <TessimarCore/Services/Streaming/StreamingASRClient.h>
#include <TessimarCore/Services/Streaming/StreamingConfigUpdateBarrier.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppFatalError.h>
#include <TessimarCore/StateMachine/RecoverableError.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcorofuture.h>

#include <cmath>

namespace TessimarCore {

using CommonKit::CancellationToken;
using namespace std::chrono;

namespace {

constexpr double bytesPerSecond = 32000.0;

nanoseconds seconds(double value) {
    return duration_cast<nanoseconds>(duration<double>(value));
}

// Reports a phase of the stop to the stop-diagnostics hook installed when it began, if any.
class DiagnosticsPhase {
public:
    explicit DiagnosticsPhase(RecordingStopDiagnostics::Phase phase)
        : m_phase(phase)
        , m_hook(RecordingStopDiagnostics::onEvent()) {
        if (!m_hook)
            return;
        m_timer.start();
        (*m_hook)({m_phase, RecordingStopDiagnostics::Boundary::begin, std::nullopt});
    }
    ~DiagnosticsPhase() {
        if (m_hook)
            (*m_hook)(
                {m_phase, RecordingStopDiagnostics::Boundary::end, double(m_timer.nsecsElapsed()) / 1e6});
    }
    DiagnosticsPhase(const DiagnosticsPhase&) = delete;
    DiagnosticsPhase& operator=(const DiagnosticsPhase&) = delete;

private:
    RecordingStopDiagnostics::Phase m_phase;
    std::shared_ptr<const RecordingStopDiagnostics::Handler> m_hook;
    QElapsedTimer m_timer;
};

bool isRejection(const std::optional<StreamingASRError>& error) {
    return error && error->kind() == StreamingASRError::Kind::serverError &&
           (error->serverCode() == QLatin1String("registered_account_required") ||
            error->serverCode() == QLatin1String("dictionary_sentinel"));
}

// The user's text of a rejection's classification.
QString rejectionMessage(const ErrorClassification& classification) {
    if (classification.displayKey == QLatin1String("error.notAuthenticated"))
        return AppFatalError(AppFatalError::NotAuthenticated{}).localizedDescription();
    return localizedDescription(RecoverableError::noSpeechDetected);
}

QString staleLine(const char* what, qint64 captured, qint64 current) {
    return QStringLiteral("Discarding stale stopTranscription %1 (capturedToken=%2, currentToken=%3)")
        .arg(QLatin1String(what))
        .arg(captured)
        .arg(current);
}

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

// The stream the coordinator is handed for a detached refinement. It keeps the client alive until the
// hand-off ended (the service no longer holds it), and letting go of it lets go of the client's stream.
TranscriptionStreamingClient::OutcomeStream
relayKeepingClient(TranscriptionStreamingClient::OutcomeStream outcomes,
                   std::shared_ptr<TranscriptionStreamingClient> client) {
    auto relay = std::make_shared<CommonKit::AsyncChannel<BackgroundRefinementOutcome>>();
    const auto sender = relay->sender();
    const CommonKit::TaskHandle forwarding = CommonKit::launch(
        QCoreApplication::instance(), [outcomes, client, sender](CancellationToken token) -> QCoro::Task<> {
            while (true) {
                std::optional<BackgroundRefinementOutcome> outcome;
                try {
                    outcome = co_await outcomes->next(token);
                } catch (const CommonKit::CancelledError&) {
                    break;
                }
                if (!outcome)
                    break;
                sender.send(*outcome);
            }
            sender.finish();
        });
    relay->onTermination(
        [forwarding, weakOutcomes = std::weak_ptr(outcomes)](CommonKit::ChannelTermination how) {
            if (how != CommonKit::ChannelTermination::cancelled)
                return;
            forwarding.cancel();
            if (const auto abandoned = weakOutcomes.lock())
                abandoned->cancel();
        });
    return relay;
}

} // namespace

// First half.

StopTranscriptionSnapshot LLMTranscriptionService::beginStopTranscription() {
    if (!m_state.isRecording())
        throw TranscriptionError::unknown(QStringLiteral("Not currently recording"));
    StopTranscriptionSnapshot snapshot;
    snapshot.stopRequestedAt = QDateTime::currentDateTimeUtc();
    snapshot.stopRequestedInstant = monotonicNow();
    snapshot.sessionToken = m_sessionToken;
    snapshot.recordingAttemptID = m_currentRecordingAttemptID;
    const auto& attempt = snapshot.recordingAttemptID;
    store(m_lastLogicalActionId, attempt ? std::optional(attempt->description()) : std::nullopt,
          Property::lastLogicalActionId);
    setState(TranscriptionState::processing());
    storeAlways(m_lastAudioFile, std::optional<AudioFileInfo>(), Property::lastAudioFile);
    if (attempt)
        m_connections.cancelPending(*attempt);
    // The commit must not wait for an update still in flight; an invalidated barrier stays as it is.
    if (m_streamingConfigUpdates && m_streamingConfigUpdates->owner == attempt)
        m_streamingConfigUpdates->barrier->seal();

    const QDateTime captureStopStart = QDateTime::currentDateTimeUtc();
    snapshot.pcmData = RecordingStopDiagnostics::measure(RecordingStopDiagnostics::Phase::captureStop,
                                                         [this] { return m_audioRecorder->stopStreaming(); });
    store(m_lastAudioStopDuration,
          std::optional(double(captureStopStart.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0),
          Property::lastAudioStopDuration);
    store(m_lastRecordingDuration, double(snapshot.pcmData.size()) / bytesPerSecond,
          Property::lastRecordingDuration);
    store(m_activeStopToken, std::optional(snapshot.sessionToken), Property::activeStopToken);
    store(m_streamingStopWaitPolicy, StreamingStopWaitPolicy::sessionFinished,
          Property::streamingStopWaitPolicy);
    const qint64 durationMS = std::llround(m_lastRecordingDuration * 1000.0);
    snapshot.audioPersistTask = makeStopPersistTask(snapshot.pcmData, durationMS, m_outputMode);
    snapshot.captureStopReceipt = m_audioRecorder->captureStopReceipt();
    return snapshot;
}

StopTranscriptionSnapshot::AudioPersistTask
LLMTranscriptionService::makeStopPersistTask(QByteArray pcmData, qint64 durationMS, std::optional<QString>,
                                             StopAudioPersistence::Saver saveFile,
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

// Second half.

QCoro::Task<StopTranscriptionResult>
LLMTranscriptionService::finishStopTranscription(StopTranscriptionSnapshot snapshot,
                                                 CancellationToken token) {
    QPointer<LLMTranscriptionService> self(this);
    if (!token.isCancelled()) {
        try {
            co_return co_await finishOwnedStopTranscription(snapshot, token);
        } catch (const CommonKit::CancelledError&) {
        }
    }
    if (self && snapshot.sessionToken == m_sessionToken &&
        snapshot.recordingAttemptID == m_currentRecordingAttemptID)
        cancelTranscription();
    throw CommonKit::CancelledError();
}

QCoro::Task<StopTranscriptionResult>
LLMTranscriptionService::stopTranscriptionResult(CancellationToken token) {
    co_return co_await finishStopTranscription(beginStopTranscription(), token);
}

QCoro::Task<QString> LLMTranscriptionService::stopTranscription() {
    return stopTranscription(CancellationToken{});
}

QCoro::Task<QString> LLMTranscriptionService::stopTranscription(CancellationToken token) {
    const StopTranscriptionResult result = co_await stopTranscriptionResult(token);
    co_return result.text;
}

void LLMTranscriptionService::preferASRFinalForActiveStop() {
    if (!m_activeStopToken) {
        CommonKit::logWarning(QStringLiteral("preferASRFinalForActiveStop called without an active stop"),
                              asrLogCategory());
        return;
    }
    if (*m_activeStopToken != m_sessionToken || !isStreamingSession())
        return;
    storeAlways(m_activeBackgroundRefinementContext, std::optional<BackgroundRefinementContext>(),
                Property::activeBackgroundRefinementContext);
    store(m_streamingStopWaitPolicy, StreamingStopWaitPolicy::asrFinal, Property::streamingStopWaitPolicy);
}

QCoro::Task<StopTranscriptionResult>
LLMTranscriptionService::finishOwnedStopTranscription(StopTranscriptionSnapshot snapshot,
                                                      CancellationToken token) {
    if (snapshot.sessionToken != m_sessionToken)
        throw TranscriptionError::sessionInvalidated();
    QPointer<LLMTranscriptionService> self(this);
    const qint64 stopToken = snapshot.sessionToken;
    // The attempt is still current, so the latest session is its own. A stop before any capture start
    // has an empty one that nobody else sees.
    std::shared_ptr<StreamingAttempt> session = m_streaming;
    if (!session)
        session = std::make_shared<StreamingAttempt>(
            snapshot.recordingAttemptID.value_or(RecordingAttemptID()),
            [](StreamingAttempt::Field, const std::function<void()>& write) { write(); });
    // Every way out clears the stop state, but only while this stop is still the active one.
    const auto leave = [self, stopToken] {
        if (self && self->m_activeStopToken == stopToken)
            self->clearActiveStopState();
    };
    try {
        StopTranscriptionResult result =
            co_await runOwnedStopPipeline(std::move(snapshot), std::move(session), token);
        leave();
        co_return result;
    } catch (...) {
        leave();
        throw;
    }
}

QCoro::Task<StopTranscriptionResult> LLMTranscriptionService::runOwnedStopPipeline(
    StopTranscriptionSnapshot snapshot, std::shared_ptr<StreamingAttempt> session, CancellationToken cancel) {
    QPointer<LLMTranscriptionService> self(this);
    const qint64 token = snapshot.sessionToken;
    stopIfStreamingRejected(session, token, cancel);

    if (!session->isStreaming()) {
        if (snapshot.recordingAttemptID)
            m_connections.cancelPending(*snapshot.recordingAttemptID);
        cleanupStreaming(session);
        if (m_lastStreamingConnectionSource || m_lastStreamingError || m_lastStreamingUsedFallback) {
            session->setRaceWinner(StreamingASRRaceWinner::httpFallback);
            setLastStreamingRefineResult(std::nullopt);
            store(m_activeStreamingRefineKind, std::optional<QString>(), Property::activeStreamingRefineKind);
            logStreamingAttemptSummary(token, QStringLiteral("http_fallback_connect_failed"), 0);
        }
        cancel.throwIfCancelled();
        co_return co_await finishWithHTTPFallback(std::move(snapshot), cancel);
    }

    const double halfDuration = m_lastRecordingDuration * 0.5;
    const double timeout = std::isnan(halfDuration) ? 10.0 : std::max(halfDuration, 10.0);
    const nanoseconds completionDeadline = monotonicNow() + seconds(timeout);
    const std::optional<BackgroundRefinementContext> earlierContext = m_activeBackgroundRefinementContext;
    const StreamingCompletionWait wait = co_await waitForStreamingCompletion(
        session, timeout, token, {snapshot.stopRequestedAt, snapshot.stopRequestedInstant}, cancel);
    if (!self)
        throw TranscriptionError::sessionInvalidated();
    const auto discardTicket = [&](const StopTranscriptionResult::EarlyRawDelivery& delivery) {
        if (earlierContext && earlierContext->coordinator)
            earlierContext->coordinator->discard(delivery.ticket);
    };

    if (wait.earlyDelivery) {
        const auto& delivery = *wait.earlyDelivery;
        const bool accepted = !cancel.isCancelled() && token == m_sessionToken &&
                              m_activeBackgroundRefinementContext &&
                              snapshot.recordingAttemptID == m_currentRecordingAttemptID;
        if (!accepted) {
            discardTicket(delivery);
            cancel.throwIfCancelled();
            throw TranscriptionError::sessionInvalidated();
        }
        if (isRejection(m_lastStreamingError))
            discardTicket(delivery);
        stopIfStreamingRejected(session, token, cancel);
        store(m_lastStreamingUsedFallback, std::optional(false), Property::lastStreamingUsedFallback);
        store(m_lastASRModelUsed,
              std::optional(m_lastStreamingServerModel.value_or(QStringLiteral("stream-c"))),
              Property::lastASRModelUsed);
        co_return finishWithStreamingResult(delivery.whole.text, snapshot.audioPersistTask, token, delivery);
    }

    // A stale stop leaves the event stream alone: it belongs to the newer attempt, whose start already
    // ended this attempt's stream when it cancelled it.
    if (token != m_sessionToken) {
        CommonKit::logDebug(staleLine("streaming result", token, m_sessionToken), asrLogCategory());
        throw TranscriptionError::sessionInvalidated();
    }
    const std::optional<StreamingASRMetrics> metrics =
        session->client() ? std::optional(session->client()->metrics()) : std::nullopt;
    cancel.throwIfCancelled();
    if (token != m_sessionToken) {
        CommonKit::logDebug(staleLine("after metrics fetch", token, m_sessionToken), asrLogCategory());
        throw TranscriptionError::sessionInvalidated();
    }
    storeAlways(m_lastStreamingMetrics, metrics, Property::lastStreamingMetrics);
    stopIfStreamingRejected(session, token, cancel);

    if (!session->finalSegments().isEmpty()) {
        session->setRaceWinner(StreamingASRRaceWinner::streaming);
        const QStringList segments = session->finalSegments();
        cleanupStreaming(session);
        store(m_lastASRModelUsed,
              std::optional(m_lastStreamingServerModel.value_or(QStringLiteral("stream-c"))),
              Property::lastASRModelUsed);
        store(m_lastStreamingUsedFallback, std::optional(false), Property::lastStreamingUsedFallback);
        logStreamingAttemptSummary(token, QStringLiteral("streaming_success"), segments.size());
        co_return finishWithStreamingResult(segments.join(QString()), snapshot.audioPersistTask, token,
                                            std::nullopt);
    }

    if (wait.expiredDeadline) {
        const auto& observation = *wait.expiredDeadline;
        const bool postCommit = observation.trigger == StreamingASRFinalWait::TimeoutTrigger::postCommit;
        store(m_lastStreamingRecoveryTrigger, std::optional(observation.trigger.rawValue()),
              Property::lastStreamingRecoveryTrigger);
        store(m_lastStreamingCommitSent, std::optional(observation.commitSentAt.has_value()),
              Property::lastStreamingCommitSent);
        storeAlways(m_lastStreamingError,
                    std::optional(postCommit ? StreamingASRError::finalResultTimeout()
                                             : StreamingASRError::preCommitFinalTimeout()),
                    Property::lastStreamingError);
        const DeadlineAnchor anchor{observation.deadlineAnchor, postCommit && wait.commitInstant
                                                                    ? *wait.commitInstant
                                                                    : snapshot.stopRequestedInstant};
        co_return co_await raceHTTPFallbackAgainstStreaming(std::move(snapshot), std::move(session), anchor,
                                                            completionDeadline, cancel);
    }

    const auto giveUp = [this](const QString& warning, std::optional<StreamingASRError> error) {
        CommonKit::logWarning(warning, asrLogCategory());
        if (error)
            storeAlways(m_lastStreamingError, std::move(error), Property::lastStreamingError);
    };
    if (session->encounteredFatalError()) {
        giveUp(QStringLiteral("Streaming fatal error, falling back to HTTP ASR"), std::nullopt);
    } else if (session->eventPipelineClosed()) {
        giveUp(
            QStringLiteral("Streaming event pipeline closed without final result, falling back to HTTP ASR"),
            StreamingASRError::unexpectedDisconnect());
    } else if (session->sessionFinished()) {
        giveUp(QStringLiteral(
                   "Streaming session finished with no segments (v2Refine=%1), falling back to HTTP ASR")
                   .arg(m_lastStreamingRefineResult ? QStringLiteral("true") : QStringLiteral("false")),
               StreamingASRError::finalResultTimeout());
    } else {
        giveUp(QStringLiteral(
                   "Streaming final not received within %1s (timeout, commit_sent=%2), falling back to "
                   "HTTP ASR")
                   .arg(QString::number(timeout, 'f', 0),
                        wait.commitSentAt ? QStringLiteral("true") : QStringLiteral("false")),
               StreamingASRError::finalResultTimeout());
    }
    if (m_lastStreamingError) {
        store(m_lastStreamingRecoveryTrigger, std::optional(m_lastStreamingError->stableFailureReason()),
              Property::lastStreamingRecoveryTrigger);
        store(m_lastStreamingCommitSent, std::optional(wait.commitSentAt.has_value()),
              Property::lastStreamingCommitSent);
    }
    cleanupStreaming(session);
    session->setRaceWinner(StreamingASRRaceWinner::httpFallback);
    setLastStreamingRefineResult(std::nullopt);
    store(m_activeStreamingRefineKind, std::optional<QString>(), Property::activeStreamingRefineKind);
    store(m_lastStreamingUsedFallback, std::optional(true), Property::lastStreamingUsedFallback);
    logStreamingAttemptSummary(token, QStringLiteral("http_fallback"), 0);
    cancel.throwIfCancelled();
    co_return co_await finishWithHTTPFallback(std::move(snapshot), cancel);
}

QCoro::Task<StopTranscriptionResult>
LLMTranscriptionService::finishWithHTTPFallback(StopTranscriptionSnapshot snapshot,
                                                CancellationToken cancel) {
    QPointer<LLMTranscriptionService> self(this);
    const qint64 token = snapshot.sessionToken;
    std::exception_ptr failure;
    QString text;
    try {
        text = co_await httpFallbackFromPCM(snapshot.pcmData, snapshot.audioPersistTask, token, cancel);
    } catch (const CommonKit::CancelledError&) {
        throw CommonKit::CancelledError();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        throw TranscriptionError::sessionInvalidated();
    cancel.throwIfCancelled();
    if (token != m_sessionToken) {
        CommonKit::logDebug(staleLine(failure ? "HTTP error" : "HTTP result", token, m_sessionToken),
                            asrLogCategory());
        throw TranscriptionError::sessionInvalidated();
    }
    if (failure) {
        const QString description = CommonKit::describeError(failure);
        setState(TranscriptionState::failed(description));
        finishEventStream(TranscriptionEvent::error(description));
        std::rethrow_exception(failure);
    }
    if (!m_lastASRModelUsed)
        store(m_lastASRModelUsed, std::optional(QStringLiteral("asr-a")), Property::lastASRModelUsed);
    setState(TranscriptionState::completed(text));
    finishEventStream(TranscriptionEvent::final(text));
    co_return StopTranscriptionResult{text, currentAudioAttachment(), nullptr, std::nullopt};
}

// The final wait.

QCoro::Task<LLMTranscriptionService::StreamingCompletionWait>
LLMTranscriptionService::waitForStreamingCompletion(std::shared_ptr<StreamingAttempt> session, double timeout,
                                                    qint64 token, DeadlineAnchor stopRequested,
                                                    CancellationToken cancel) {
    QPointer<LLMTranscriptionService> self(this);
    const DiagnosticsPhase phase(RecordingStopDiagnostics::Phase::streamingWait);
    cancel.throwIfCancelled();
    const nanoseconds deadline = monotonicNow() + seconds(timeout);
    StreamingCompletionWait result;
    // Adopts the commit time once it is seen; false when the attempt went meanwhile.
    const auto readCommit = [&] {
        if (result.commitSentAt || !session->client())
            return true;
        const auto commitTime = session->client()->commitTime();
        const auto commitInstant = session->client()->commitInstant();
        cancel.throwIfCancelled();
        if (token != m_sessionToken)
            return false;
        result.commitSentAt = commitTime;
        result.commitInstant = commitInstant;
        if (commitTime)
            store(m_lastStreamingCommitSent, std::optional(true), Property::lastStreamingCommitSent);
        return true;
    };

    while (monotonicNow() < deadline && token == m_sessionToken && !session->encounteredFatalError() &&
           !session->eventPipelineClosed()) {
        cancel.throwIfCancelled();
        if (auto delivery = prepareEarlyRawDelivery(session, token, cancel)) {
            result.earlyDelivery = std::move(delivery);
            co_return result;
        }
        if (shouldFinishStreamingStop(*session, token))
            co_return result;
        if (reconcileTerminalStreamingSnapshot(session, token, cancel)) {
            cancel.throwIfCancelled();
            co_return result;
        }
        cancel.throwIfCancelled();
        if (!readCommit())
            co_return StreamingCompletionWait{};
        if (session->finalSegments().isEmpty()) {
            const bool committed = result.commitSentAt.has_value();
            const nanoseconds anchor =
                committed && result.commitInstant ? *result.commitInstant : stopRequested.instant;
            if (monotonicNow() >= anchor + m_stopTiming.finalResultDeadline) {
                result.expiredDeadline = StreamingASRFinalWait::DeadlineObservation{
                    committed ? *result.commitSentAt : stopRequested.date, result.commitSentAt,
                    committed ? StreamingASRFinalWait::TimeoutTrigger::postCommit
                              : StreamingASRFinalWait::TimeoutTrigger::preCommit};
                co_return result;
            }
        }
        co_await session->sleepUntilEvent(m_stopTiming.sleep, m_stopTiming.pollStep, cancel);
        if (!self)
            throw TranscriptionError::sessionInvalidated();
    }
    if (reconcileTerminalStreamingSnapshot(session, token, cancel)) {
        cancel.throwIfCancelled();
        co_return result;
    }
    cancel.throwIfCancelled();
    readCommit();
    co_return result;
}

bool LLMTranscriptionService::shouldFinishStreamingStop(const StreamingAttempt& session, qint64 token) const {
    if (m_activeStopToken != token || m_streamingStopWaitPolicy != StreamingStopWaitPolicy::asrFinal)
        return session.sessionFinished();
    return session.sessionFinished() ||
           session.lastFinalSettled(m_stopTiming.monotonicNow(), m_stopTiming.finalSettle);
}

bool LLMTranscriptionService::reconcileTerminalStreamingSnapshot(
    const std::shared_ptr<StreamingAttempt>& session, qint64 token, const CancellationToken& cancel) {
    if (cancel.isCancelled())
        return false;
    const auto attempt = m_currentRecordingAttemptID;
    const auto client = session->client();
    const auto ownsClient = [&] { return m_streaming == session && session->owner() == attempt; };
    if (!attempt || !client || !ownsClient())
        return false;
    const StreamingASRCompletionSnapshot snapshot = client->completionSnapshot();
    const bool terminal = snapshot.terminalError || snapshot.refineResult || snapshot.receivedFinished;
    if (cancel.isCancelled() || !terminal || token != m_sessionToken ||
        m_currentRecordingAttemptID != attempt || !ownsClient() || session->client() != client)
        return false;
    const DiagnosticsPhase phase(RecordingStopDiagnostics::Phase::reconciliation);
    session->cancelEventTask();
    if (snapshot.terminalError) {
        session->setFinalSegments({});
        setLastStreamingRefineResult(std::nullopt);
        session->setPendingWholeTranscription(std::nullopt);
        storeAlways(m_lastStreamingError, snapshot.terminalError, Property::lastStreamingError);
        session->setEncounteredFatalError(true);
        return true;
    }
    const QStringList old = session->finalSegments();
    const QStringList& fresh = snapshot.finalSegments;
    const qsizetype firstNew =
        fresh.size() >= old.size() && fresh.mid(0, old.size()) == old ? old.size() : fresh.size();
    session->setFinalSegments(fresh);
    setPartialText(fresh.join(QString()));
    for (qsizetype index = firstNew; index < fresh.size(); ++index) {
        if (m_onSegmentFinalized)
            m_onSegmentFinalized(fresh.at(index));
    }
    if (snapshot.refineResult) {
        setLastStreamingRefineResult(snapshot.refineResult);
        store(m_lastStreamingRefineKind, m_activeStreamingRefineKind, Property::lastStreamingRefineKind);
        store(m_lastRefineResultSource, std::optional(RefineResultSource(RefineResultSource::streaming)),
              Property::lastRefineResultSource);
    }
    session->setSessionFinished(true);
    return true;
}

void LLMTranscriptionService::stopIfStreamingRejected(const std::shared_ptr<StreamingAttempt>& session,
                                                      qint64 sessionToken, const CancellationToken& cancel) {
    if (const auto client = session->client()) {
        const StreamingASRCompletionSnapshot snapshot = client->completionSnapshot();
        cancel.throwIfCancelled();
        if (sessionToken != m_sessionToken || session->client() != client)
            throw TranscriptionError::sessionInvalidated();
        if (snapshot.terminalError)
            storeAlways(m_lastStreamingError, snapshot.terminalError, Property::lastStreamingError);
    }
    cancel.throwIfCancelled();
    if (sessionToken != m_sessionToken)
        throw TranscriptionError::sessionInvalidated();
    if (!isRejection(m_lastStreamingError))
        return;
    const StreamingASRError rejection =
        StreamingASRError::serverError(m_lastStreamingError->serverCode(), m_lastStreamingError->message());
    cleanupStreaming(session);
    store(m_lastStreamingUsedFallback, std::optional(false), Property::lastStreamingUsedFallback);
    const QString message = rejectionMessage(classifyError(rejection));
    setState(TranscriptionState::failed(message));
    finishEventStream(TranscriptionEvent::error(message));
    throw rejection;
}

// Early raw delivery.

std::optional<StopTranscriptionResult::EarlyRawDelivery>
LLMTranscriptionService::prepareEarlyRawDelivery(const std::shared_ptr<StreamingAttempt>& session,
                                                 qint64 token, const CancellationToken& cancel) {
    const auto& pending = session->pendingWholeTranscription();
    if (m_streamingStopWaitPolicy != StreamingStopWaitPolicy::sessionFinished || token != m_sessionToken ||
        !m_currentRecordingAttemptID || !m_activeBackgroundRefinementContext || !pending ||
        pending->executionMode != StreamingTranscriptionResult::ExecutionMode::earlyRaw ||
        !session->client() || session->owner() != *m_currentRecordingAttemptID)
        return std::nullopt;
    const RecordingAttemptID attempt = *m_currentRecordingAttemptID;
    const BackgroundRefinementContext context = *m_activeBackgroundRefinementContext;
    const StreamingTranscriptionResult whole = *pending;
    const auto client = session->client();
    if (!context.coordinator)
        return std::nullopt;
    const auto ticket = context.coordinator->reserve(context.accountID, attempt.rawValue, whole.resultID);
    if (!ticket)
        return std::nullopt;
    session->setPendingWholeTranscription(std::nullopt);
    const StreamingASRMetrics metrics = client->metrics();
    if (cancel.isCancelled()) {
        context.coordinator->discard(*ticket);
        throw CommonKit::CancelledError();
    }
    if (!isCurrentAttempt(attempt, token) || session->client() != client) {
        context.coordinator->discard(*ticket);
        throw TranscriptionError::sessionInvalidated();
    }
    if (!m_activeBackgroundRefinementContext ||
        m_streamingStopWaitPolicy != StreamingStopWaitPolicy::sessionFinished) {
        context.coordinator->discard(*ticket);
        return std::nullopt;
    }
    const auto detached = client->detachBackgroundRefinement(whole.sessionID);
    if (!detached) {
        context.coordinator->discard(*ticket);
        return std::nullopt;
    }
    const auto outcomes = relayKeepingClient(detached, client);
    const bool attached = !cancel.isCancelled() && isCurrentAttempt(attempt, token) &&
                          m_activeBackgroundRefinementContext && session->client() == client &&
                          context.coordinator->attach(outcomes, *ticket);
    if (!attached) {
        // Letting go of the stream ends the detached refinement.
        outcomes->cancel();
        context.coordinator->discard(*ticket);
        if (cancel.isCancelled())
            throw CommonKit::CancelledError();
        throw TranscriptionError::sessionInvalidated();
    }
    // The client now belongs to the coordinator's refinement, so the clean-up must not cancel it.
    session->takeClient();
    cleanupStreaming(session);
    storeAlways(m_lastStreamingMetrics, std::optional(metrics), Property::lastStreamingMetrics);
    setLastStreamingRefineResult(std::nullopt);
    session->setRaceWinner(StreamingASRRaceWinner::streaming);
    return StopTranscriptionResult::EarlyRawDelivery{
        whole, *ticket, context.punctuationMode, context.preferredLanguages, context.credentialGeneration};
}

// Clean-up, summary and the stored recording.

void LLMTranscriptionService::cleanupStreaming(const std::shared_ptr<StreamingAttempt>& session) {
    if (m_streamingConfigUpdates) {
        m_streamingConfigUpdates->barrier->invalidate();
        storeAlways(m_streamingConfigUpdates, std::optional<StreamingConfigUpdates>(),
                    Property::streamingConfigUpdates);
    }
    session->setPendingWholeTranscription(std::nullopt);
    session->cancelEventTask();
    StreamingConnections::release(this, session->takeClient());
    session->clearReceived();
}

QString LLMTranscriptionService::streamingErrorIdentifier(const std::optional<StreamingASRError>& error) {
    return error ? StreamingASRClient::errorIdentifier(*error) : QStringLiteral("none");
}

void LLMTranscriptionService::logStreamingAttemptSummary(qint64 sessionToken, const QString& outcome,
                                                         qsizetype segmentCount) {
    const auto milliseconds = [this](std::optional<double> StreamingASRMetrics::*field) {
        if (!m_lastStreamingMetrics || !(*m_lastStreamingMetrics.*field))
            return QStringLiteral("n/a");
        return QString::number(*(*m_lastStreamingMetrics.*field) * 1000.0, 'f', 0);
    };
    const QString fallback = !m_lastStreamingUsedFallback   ? QStringLiteral("nil")
                             : *m_lastStreamingUsedFallback ? QStringLiteral("true")
                                                            : QStringLiteral("false");
    CommonKit::logInfo(
        QStringLiteral(
            "Streaming attempt summary: session_token=%1 outcome=%2 connection_source=%3 fallback=%4 "
            "raw_error_code=%5 mapped_error=%6 connect_to_ready_ms=%7 first_partial_ms=%8 "
            "commit_to_final_ms=%9 final_to_refine_ms=%10 segments=%11 v2_refine=%12")
            .arg(QString::number(sessionToken), outcome,
                 m_lastStreamingConnectionSource.value_or(QStringLiteral("none")), fallback,
                 m_lastStreamingEventCode.value_or(QStringLiteral("none")),
                 streamingErrorIdentifier(m_lastStreamingError),
                 milliseconds(&StreamingASRMetrics::connectionDuration),
                 milliseconds(&StreamingASRMetrics::firstPartialDuration),
                 milliseconds(&StreamingASRMetrics::commitToFinalDuration))
            .arg(milliseconds(&StreamingASRMetrics::finalToRefineDuration), QString::number(segmentCount),
                 m_lastStreamingRefineResult ? QStringLiteral("true") : QStringLiteral("false")),
        asrLogCategory());
}

QCoro::Task<> LLMTranscriptionService::applyStopPersistOutput(PersistTask persistTask, qint64 sessionToken) {
    if (!persistTask)
        co_return;
    QPointer<LLMTranscriptionService> self(this);
    const auto output = co_await CommonKit::awaitCompletion(persistTask);
    if (!output || !self || sessionToken != m_sessionToken)
        co_return;
    storeAlways(m_lastAudioFile, output->file, Property::lastAudioFile);
    store(m_lastAudioFileType, std::optional(QStringLiteral("audio/") + output->format),
          Property::lastAudioFileType);
    store(m_lastAudioFileSize, std::optional<qint64>(output->audioData.size()), Property::lastAudioFileSize);
}

std::optional<TranscriptionAudioAttachment> LLMTranscriptionService::currentAudioAttachment() const {
    if (!m_lastAudioFile)
        return std::nullopt;
    return TranscriptionAudioAttachment{*m_lastAudioFile,
                                        m_lastAudioFileType.value_or(QStringLiteral("audio/ogg"))};
}

void LLMTranscriptionService::finishEventStream(const std::optional<TranscriptionEvent>& event) {
    if (!m_eventContinuation)
        return;
    if (event)
        m_eventContinuation->send(*event);
    m_eventContinuation->finish();
}

// Cancellation that hands back the audio.

std::optional<CancelledRecordingAudio> LLMTranscriptionService::cancelTranscriptionReturningAudio() {
    if (!m_currentRecordingAttemptID) {
        cancelPreconnect();
        return std::nullopt;
    }
    return cancelTranscriptionReturningAudio(*m_currentRecordingAttemptID);
}

std::optional<CancelledRecordingAudio>
LLMTranscriptionService::cancelTranscriptionReturningAudio(RecordingAttemptID attemptID) {
    if (m_currentRecordingAttemptID != attemptID) {
        cancelOwnedNetworkResources(attemptID);
        cancelAudioStartIfOwned(attemptID);
        return std::nullopt;
    }
    invalidateCurrentAttempt(attemptID);
    std::optional<CancelledRecordingAudio> audio;
    if (m_audioRecorder->isStreaming()) {
        const QByteArray pcm = m_audioRecorder->stopStreaming();
        if (!pcm.isEmpty())
            audio = CancelledRecordingAudio{pcm, double(pcm.size()) / bytesPerSecond};
    } else {
        m_audioRecorder->cancelStreaming();
    }
    if (m_audioStartRecord && m_audioStartRecord->owner == attemptID)
        m_audioStartRecord->task.cancel();
    cancelOwnedNetworkResources(attemptID);
    finishCancelledAttemptState();
    return audio;
}

void LLMTranscriptionService::discardTranscription(RecordingAttemptID attemptID) {
    cancelTranscription(attemptID);
}

} // namespace TessimarCore
