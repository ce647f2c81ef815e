#include "StreamingStop.h"

#include "ASRLog.h"
#include "HTTPFallbackRace.h"
#include "StopHTTPFallback.h"
#include "StreamingAttempt.h"

#include <CommonKit/Completion.h>
#include <CommonKit/Error.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/TaskLauncher.h>
#include <TessimarCore/Errors/ErrorClassification.h>
#include <TessimarCore/Protocols/TranscriptionError.h>
#include <TessimarCore/Services/Streaming/StreamingASRClient.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppFatalError.h>
#include <TessimarCore/StateMachine/RecoverableError.h>

#include <QCoreApplication>

#include <cmath>

namespace TessimarCore {

using CommonKit::CancellationToken;
using namespace std::chrono;

namespace {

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

QString streamingModelOr(const std::optional<QString>& serverModel) {
    return serverModel.value_or(QStringLiteral("stream-c"));
}

} // namespace

StreamingStop::StreamingStop(TranscriptionAttemptHost& host, StopTranscriptionSnapshot snapshot,
                             std::shared_ptr<StreamingAttempt> streaming, CancellationToken cancel)
    : m_host(host)
    , m_alive(&host.lifetime())
    , m_snapshot(std::move(snapshot))
    , m_streaming(std::move(streaming))
    , m_cancel(std::move(cancel)) {}

QCoro::Task<StopTranscriptionResult> StreamingStop::run() {
    TranscriptionAttemptHost& host = m_host;
    const qint64 token = m_snapshot.sessionToken;
    ensureNotRejected();

    if (!m_streaming->isStreaming()) {
        if (m_snapshot.recordingAttemptID)
            host.cancelPendingConnection(*m_snapshot.recordingAttemptID);
        host.cleanupStreaming(m_streaming);
        if (host.diagnostics().lastStreamingConnectionSource() || host.diagnostics().lastStreamingError() ||
            host.diagnostics().lastStreamingUsedFallback()) {
            m_streaming->setRaceWinner(StreamingASRRaceWinner::httpFallback);
            host.diagnostics().clearRefinement();
            logAttemptSummary(QStringLiteral("http_fallback_connect_failed"), 0);
        }
        m_cancel.throwIfCancelled();
        co_return co_await finishWithHTTPFallback();
    }

    const double halfDuration = host.diagnostics().lastRecordingDuration() * 0.5;
    const double timeout = std::isnan(halfDuration) ? 10.0 : std::max(halfDuration, 10.0);
    const nanoseconds completionDeadline =
        host.stopTiming().monotonicNow() + duration_cast<nanoseconds>(duration<double>(timeout));
    const std::optional<BackgroundRefinementContext> earlierContext =
        host.activeBackgroundRefinementContext();
    StreamingStopWait waiting(host, m_streaming, token, m_cancel);
    const StreamingStopWait::Outcome wait =
        co_await waiting.run(timeout, {m_snapshot.stopRequestedAt, m_snapshot.stopRequestedInstant});
    if (!m_alive)
        throw TranscriptionError::sessionInvalidated();
    const auto discardTicket = [&](const StopTranscriptionResult::EarlyRawDelivery& delivery) {
        if (earlierContext && earlierContext->coordinator)
            earlierContext->coordinator->discard(delivery.ticket);
    };

    if (wait.earlyDelivery) {
        const auto& delivery = *wait.earlyDelivery;
        const bool accepted = !m_cancel.isCancelled() && token == host.sessionToken() &&
                              host.activeBackgroundRefinementContext() &&
                              m_snapshot.recordingAttemptID == host.currentRecordingAttemptID();
        if (!accepted) {
            discardTicket(delivery);
            m_cancel.throwIfCancelled();
            throw TranscriptionError::sessionInvalidated();
        }
        if (isRejection(host.diagnostics().lastStreamingError()))
            discardTicket(delivery);
        ensureNotRejected();
        host.diagnostics().setLastStreamingUsedFallback(std::optional(false));
        host.diagnostics().setLastASRModelUsed(
            std::optional(streamingModelOr(host.diagnostics().lastStreamingServerModel())));
        co_return finishWithStreamingResult(delivery.whole.text, delivery);
    }

    // A stale stop leaves the event stream alone: it belongs to the newer attempt, whose start already
    // ended this attempt's stream when it cancelled it.
    if (token != host.sessionToken()) {
        CommonKit::logDebug(staleLine("streaming result", token, host.sessionToken()), asrLogCategory());
        throw TranscriptionError::sessionInvalidated();
    }
    const std::optional<StreamingASRMetrics> metrics =
        m_streaming->client() ? std::optional(m_streaming->client()->metrics()) : std::nullopt;
    m_cancel.throwIfCancelled();
    if (token != host.sessionToken()) {
        CommonKit::logDebug(staleLine("after metrics fetch", token, host.sessionToken()), asrLogCategory());
        throw TranscriptionError::sessionInvalidated();
    }
    host.diagnostics().setLastStreamingMetrics(metrics);
    ensureNotRejected();

    if (!m_streaming->finalSegments().isEmpty()) {
        m_streaming->setRaceWinner(StreamingASRRaceWinner::streaming);
        const QStringList segments = m_streaming->finalSegments();
        host.cleanupStreaming(m_streaming);
        host.diagnostics().setLastASRModelUsed(
            std::optional(streamingModelOr(host.diagnostics().lastStreamingServerModel())));
        host.diagnostics().setLastStreamingUsedFallback(std::optional(false));
        logAttemptSummary(QStringLiteral("streaming_success"), segments.size());
        co_return finishWithStreamingResult(segments.join(QString()), std::nullopt);
    }

    if (wait.expiredDeadline) {
        const auto& observation = *wait.expiredDeadline;
        const bool postCommit = observation.trigger == StreamingASRFinalWait::TimeoutTrigger::postCommit;
        host.diagnostics().setLastStreamingRecoveryTrigger(std::optional(observation.trigger.rawValue()));
        host.diagnostics().setLastStreamingCommitSent(std::optional(observation.commitSentAt.has_value()));
        host.diagnostics().setLastStreamingError(
            std::optional(postCommit ? StreamingASRError::finalResultTimeout()
                                     : StreamingASRError::preCommitFinalTimeout()));
        const StreamingStopWait::Anchor anchor{
            observation.deadlineAnchor,
            postCommit && wait.commitInstant ? *wait.commitInstant : m_snapshot.stopRequestedInstant};
        co_return co_await raceHTTPFallbackAgainstStreaming(anchor, completionDeadline);
    }

    const auto giveUp = [&host](const QString& warning, std::optional<StreamingASRError> error) {
        CommonKit::logWarning(warning, asrLogCategory());
        if (error)
            host.diagnostics().setLastStreamingError(std::move(error));
    };
    if (m_streaming->encounteredFatalError()) {
        giveUp(QStringLiteral("Streaming fatal error, falling back to HTTP ASR"), std::nullopt);
    } else if (m_streaming->eventPipelineClosed()) {
        giveUp(
            QStringLiteral("Streaming event pipeline closed without final result, falling back to HTTP ASR"),
            StreamingASRError::unexpectedDisconnect());
    } else if (m_streaming->sessionFinished()) {
        giveUp(QStringLiteral(
                   "Streaming session finished with no segments (v2Refine=%1), falling back to HTTP ASR")
                   .arg(host.diagnostics().lastStreamingRefineResult() ? QStringLiteral("true")
                                                                       : QStringLiteral("false")),
               StreamingASRError::finalResultTimeout());
    } else {
        giveUp(QStringLiteral(
                   "Streaming final not received within %1s (timeout, commit_sent=%2), falling back to "
                   "HTTP ASR")
                   .arg(QString::number(timeout, 'f', 0),
                        wait.commitSentAt ? QStringLiteral("true") : QStringLiteral("false")),
               StreamingASRError::finalResultTimeout());
    }
    if (host.diagnostics().lastStreamingError()) {
        host.diagnostics().setLastStreamingRecoveryTrigger(
            std::optional(host.diagnostics().lastStreamingError()->stableFailureReason()));
        host.diagnostics().setLastStreamingCommitSent(std::optional(wait.commitSentAt.has_value()));
    }
    host.cleanupStreaming(m_streaming);
    m_streaming->setRaceWinner(StreamingASRRaceWinner::httpFallback);
    host.diagnostics().clearRefinement();
    host.diagnostics().setLastStreamingUsedFallback(std::optional(true));
    logAttemptSummary(QStringLiteral("http_fallback"), 0);
    m_cancel.throwIfCancelled();
    co_return co_await finishWithHTTPFallback();
}

QCoro::Task<StopTranscriptionResult> StreamingStop::finishWithHTTPFallback() {
    TranscriptionAttemptHost& host = m_host;
    const qint64 token = m_snapshot.sessionToken;
    std::exception_ptr failure;
    QString text;
    try {
        text = co_await StopHTTPFallback::transcribe(host, m_snapshot.pcmData, m_snapshot.audioPersistTask,
                                                     token, m_cancel);
    } catch (const CommonKit::CancelledError&) {
        throw CommonKit::CancelledError();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!m_alive)
        throw TranscriptionError::sessionInvalidated();
    m_cancel.throwIfCancelled();
    if (token != host.sessionToken()) {
        CommonKit::logDebug(staleLine(failure ? "HTTP error" : "HTTP result", token, host.sessionToken()),
                            asrLogCategory());
        throw TranscriptionError::sessionInvalidated();
    }
    if (failure) {
        const QString description = CommonKit::describeError(failure);
        host.setState(TranscriptionState::failed(description));
        host.finishEventStream(TranscriptionEvent::error(description));
        std::rethrow_exception(failure);
    }
    if (!host.diagnostics().lastASRModelUsed())
        host.diagnostics().setLastASRModelUsed(std::optional(QStringLiteral("asr-a")));
    host.setState(TranscriptionState::completed(text));
    host.finishEventStream(TranscriptionEvent::final(text));
    co_return StopTranscriptionResult{text, host.diagnostics().audioAttachment(), nullptr, std::nullopt};
}

// The race.

QCoro::Task<StopTranscriptionResult>
StreamingStop::raceHTTPFallbackAgainstStreaming(StreamingStopWait::Anchor deadlineAnchor,
                                                nanoseconds streamingCompletionDeadline) {
    TranscriptionAttemptHost& host = m_host;
    const QPointer<QObject> alive = m_alive;
    TranscriptionAttemptHost* const owner = &host;
    const std::shared_ptr<StreamingAttempt> streaming = m_streaming;
    const qint64 token = m_snapshot.sessionToken;
    ensureNotRejected();
    CommonKit::logInfo(
        QStringLiteral("ASR fallback race started: session_token=%1 race_start_ms=%2")
            .arg(token)
            .arg(QString::number(
                double((host.stopTiming().monotonicNow() - deadlineAnchor.instant).count()) / 1e6, 'f', 0)),
        asrLogCategory());

    HTTPFallbackRace::Streaming watched{
        [alive, owner, token] { return alive && owner->sessionToken() == token; },
        [alive, streaming] { return alive && !streaming->finalSegments().isEmpty(); },
        [alive, streaming] {
            return alive && (streaming->sessionFinished() || streaming->encounteredFatalError() ||
                             streaming->eventPipelineClosed());
        }};
    // The race calls the last two only once the first passed, while this stop awaits it.
    HTTPFallbackRace::Hooks hooks{[alive, owner, token] {
                                      if (!alive || token != owner->sessionToken())
                                          throw TranscriptionError::sessionInvalidated();
                                  },
                                  [this] { ensureNotRejected(); },
                                  [this] {
                                      m_streaming->setRaceWinner(StreamingASRRaceWinner::httpFallback);
                                      m_host.diagnostics().clearRefinement();
                                      m_host.cleanupStreaming(m_streaming);
                                  }};
    const auto& timing = host.stopTiming();
    HTTPFallbackRace race(&host.lifetime(), std::move(watched), std::move(hooks),
                          {timing.monotonicNow, timing.sleep, timing.pollStep, deadlineAnchor.instant,
                           timing.noSpeechDecisionOffset, timing.streamingWatchOffset,
                           streamingCompletionDeadline});
    const QByteArray pcmData = m_snapshot.pcmData;
    const PersistTask persistTask = m_snapshot.audioPersistTask;
    // The request may run on after this stop ended: it holds nothing of it.
    HTTPFallbackRace::HTTPRequest http = [alive, owner, streaming, pcmData, persistTask,
                                          token](CancellationToken own) {
        auto ensureNotRejected = [owner, streaming, token, own] {
            StreamingStop::ensureNotRejected(*owner, streaming, token, own);
        };
        return StopHTTPFallback::raceResult(alive, owner, pcmData, persistTask, token,
                                            std::move(ensureNotRejected), own);
    };
    const HTTPFallbackRace::Verdict verdict = co_await race.run(std::move(http), m_cancel);

    using Decision = HTTPFallbackRace::Decision;
    if (std::holds_alternative<Decision::StreamingWins>(verdict))
        co_return co_await finishStreamingRaceWinner();
    if (const auto* won = std::get_if<Decision::HTTPWins>(&verdict)) {
        if (!won->output)
            co_return co_await finishHTTPRaceWinner(QString(), std::nullopt, won->outcome);
        co_return co_await finishHTTPRaceWinner(won->output->text, won->output->metadata, won->outcome);
    }
    if (const auto* fail = std::get_if<Decision::Fail>(&verdict)) {
        host.setState(TranscriptionState::failed(fail->message));
        host.finishEventStream(TranscriptionEvent::error(fail->message));
        throw TranscriptionError::transcriptionFailed(fail->message);
    }
    // A superseded race leaves the event stream alone: it is the newer attempt's now.
    throw TranscriptionError::sessionInvalidated();
}

// The grace a streaming winner gives the server's refinement.

QCoro::Task<> StreamingStop::waitForStreamingRefineGrace(milliseconds duration) {
    TranscriptionAttemptHost& host = m_host;
    if (!host.streamingRefineConfig() || m_streaming->finalSegments().join(QString()).trimmed().isEmpty())
        co_return;
    const qint64 token = m_snapshot.sessionToken;
    const auto sleep = host.stopTiming().sleep;
    const auto step = host.stopTiming().pollStep;
    const nanoseconds deadline = host.stopTiming().monotonicNow() + duration;
    // A cancelled stop does not wait out the grace: it returns at its next check.
    while (m_alive && !m_cancel.isCancelled() && host.stopTiming().monotonicNow() < deadline &&
           token == host.sessionToken() && !m_streaming->encounteredFatalError() &&
           !m_streaming->eventPipelineClosed() && !host.diagnostics().lastStreamingRefineResult() &&
           !m_streaming->sessionFinished()) {
        try {
            co_await sleep(step, m_cancel);
        } catch (const CommonKit::CancelledError&) {
            co_return;
        }
    }
}

// The race's winners.

QCoro::Task<StopTranscriptionResult>
StreamingStop::finishHTTPRaceWinner(QString text, std::optional<HTTPRaceTranscriptionMetadata> metadata,
                                    QString outcome) {
    TranscriptionAttemptHost& host = m_host;
    const qint64 sessionToken = m_snapshot.sessionToken;
    m_cancel.throwIfCancelled();
    if (sessionToken != host.sessionToken())
        throw TranscriptionError::sessionInvalidated();
    m_streaming->setRaceWinner(StreamingASRRaceWinner::httpFallback);
    host.diagnostics().setLastASRModelUsed(
        std::optional(metadata ? metadata->asrProviderRawValue : QStringLiteral("asr-a")));
    host.diagnostics().takeHTTPRefinement(metadata ? metadata->refineResult : std::nullopt,
                                          metadata ? metadata->refineKind : std::nullopt);
    host.diagnostics().setActiveStreamingRefineKind(std::optional<QString>());
    host.diagnostics().setLastStreamingUsedFallback(std::optional(true));
    if (!host.diagnostics().lastStreamingError())
        host.diagnostics().setLastStreamingError(std::optional(StreamingASRError::finalResultTimeout()));
    co_await host.applyStopPersistOutput(m_snapshot.audioPersistTask, sessionToken);
    if (!m_alive)
        throw TranscriptionError::sessionInvalidated();
    m_cancel.throwIfCancelled();
    if (sessionToken != host.sessionToken())
        throw TranscriptionError::sessionInvalidated();
    ensureNotRejected();
    if (metadata)
        host.diagnostics().takeHTTPRaceMetadata(*metadata);
    host.cleanupStreaming(m_streaming);
    logAttemptSummary(outcome, 0);
    host.setState(TranscriptionState::completed(text));
    host.finishEventStream(TranscriptionEvent::final(text));
    co_return StopTranscriptionResult{text, host.diagnostics().audioAttachment(), nullptr, std::nullopt};
}

QCoro::Task<StopTranscriptionResult> StreamingStop::finishStreamingRaceWinner() {
    TranscriptionAttemptHost& host = m_host;
    const qint64 sessionToken = m_snapshot.sessionToken;
    co_await waitForStreamingRefineGrace(host.stopTiming().refineGrace);
    const auto ensureCurrent = [&] {
        if (!m_alive)
            throw TranscriptionError::sessionInvalidated();
        m_cancel.throwIfCancelled();
        if (sessionToken != host.sessionToken())
            throw TranscriptionError::sessionInvalidated();
    };
    ensureCurrent();
    const std::optional<StreamingASRMetrics> metrics =
        m_streaming->client() ? std::optional(m_streaming->client()->metrics()) : std::nullopt;
    ensureCurrent();
    host.diagnostics().setLastStreamingMetrics(metrics);
    ensureNotRejected();
    m_streaming->setRaceWinner(StreamingASRRaceWinner::streaming);
    host.diagnostics().setLastASRModelUsed(
        std::optional(streamingModelOr(host.diagnostics().lastStreamingServerModel())));
    host.diagnostics().setLastStreamingUsedFallback(std::optional(false));
    const QStringList segments = m_streaming->finalSegments();
    host.cleanupStreaming(m_streaming);
    logAttemptSummary(QStringLiteral("streaming_race_winner"), segments.size());
    co_return finishWithStreamingResult(segments.join(QString()), std::nullopt);
}

StopTranscriptionResult StreamingStop::finishWithStreamingResult(
    QString text, std::optional<StopTranscriptionResult::EarlyRawDelivery> earlyRawDelivery) {
    m_host.setState(TranscriptionState::completed(text));
    m_host.finishEventStream(TranscriptionEvent::final(text));
    const PersistTask& persistTask = m_snapshot.audioPersistTask;
    StopTranscriptionResult::PendingAudioAttachment pending;
    if (persistTask) {
        pending = std::make_shared<CommonKit::Completion<std::optional<TranscriptionAudioAttachment>>>();
        // Runs whatever becomes of the service; a late recording never writes into a newer attempt.
        CommonKit::launch(QCoreApplication::instance(),
                          [alive = m_alive, owner = &m_host, persistTask, pending,
                           sessionToken = m_snapshot.sessionToken](CancellationToken) -> QCoro::Task<> {
                              const auto output = co_await CommonKit::awaitCompletion(persistTask);
                              std::optional<TranscriptionAudioAttachment> attachment;
                              if (output && output->file) {
                                  attachment = TranscriptionAudioAttachment{
                                      *output->file, QStringLiteral("audio/") + output->format};
                                  if (alive && owner->sessionToken() == sessionToken)
                                      owner->diagnostics().takeStoredRecording(*output);
                              }
                              pending->resolve(std::move(attachment));
                          });
    }
    return StopTranscriptionResult{std::move(text), std::nullopt, std::move(pending),
                                   std::move(earlyRawDelivery)};
}

// Rejection.

void StreamingStop::ensureNotRejected() const {
    ensureNotRejected(m_host, m_streaming, m_snapshot.sessionToken, m_cancel);
}

void StreamingStop::ensureNotRejected(TranscriptionAttemptHost& host,
                                      const std::shared_ptr<StreamingAttempt>& streaming, qint64 sessionToken,
                                      const CancellationToken& cancel) {
    if (const auto client = streaming->client()) {
        const StreamingASRCompletionSnapshot snapshot = client->completionSnapshot();
        cancel.throwIfCancelled();
        if (sessionToken != host.sessionToken() || streaming->client() != client)
            throw TranscriptionError::sessionInvalidated();
        if (snapshot.terminalError)
            host.diagnostics().setLastStreamingError(snapshot.terminalError);
    }
    cancel.throwIfCancelled();
    if (sessionToken != host.sessionToken())
        throw TranscriptionError::sessionInvalidated();
    if (!isRejection(host.diagnostics().lastStreamingError()))
        return;
    const StreamingASRError rejection =
        StreamingASRError::serverError(host.diagnostics().lastStreamingError()->serverCode(),
                                       host.diagnostics().lastStreamingError()->message());
    host.cleanupStreaming(streaming);
    host.diagnostics().setLastStreamingUsedFallback(std::optional(false));
    const QString message = rejectionMessage(classifyError(rejection));
    host.setState(TranscriptionState::failed(message));
    host.finishEventStream(TranscriptionEvent::error(message));
    throw rejection;
}

// The summary line.

void StreamingStop::logAttemptSummary(const QString& outcome, qsizetype segmentCount) const {
    TranscriptionAttemptHost& host = m_host;
    const auto& metrics = host.diagnostics().lastStreamingMetrics();
    const auto milliseconds = [&metrics](std::optional<double> StreamingASRMetrics::*field) {
        if (!metrics || !(*metrics.*field))
            return QStringLiteral("n/a");
        return QString::number(*(*metrics.*field) * 1000.0, 'f', 0);
    };
    const auto& usedFallback = host.diagnostics().lastStreamingUsedFallback();
    const QString fallback = !usedFallback   ? QStringLiteral("nil")
                             : *usedFallback ? QStringLiteral("true")
                                             : QStringLiteral("false");
    CommonKit::logInfo(
        QStringLiteral(
            "Streaming attempt summary: session_token=%1 outcome=%2 connection_source=%3 fallback=%4 "
            "raw_error_code=%5 mapped_error=%6 connect_to_ready_ms=%7 first_partial_ms=%8 "
            "commit_to_final_ms=%9 final_to_refine_ms=%10 segments=%11 v2_refine=%12")
            .arg(QString::number(m_snapshot.sessionToken), outcome,
                 host.diagnostics().lastStreamingConnectionSource().value_or(QStringLiteral("none")),
                 fallback, host.diagnostics().lastStreamingEventCode().value_or(QStringLiteral("none")),
                 LLMTranscriptionService::streamingErrorIdentifier(host.diagnostics().lastStreamingError()),
                 milliseconds(&StreamingASRMetrics::connectionDuration),
                 milliseconds(&StreamingASRMetrics::firstPartialDuration),
                 milliseconds(&StreamingASRMetrics::commitToFinalDuration))
            .arg(milliseconds(&StreamingASRMetrics::finalToRefineDuration), QString::number(segmentCount),
                 host.diagnostics().lastStreamingRefineResult() ? QStringLiteral("true")
                                                                : QStringLiteral("false")),
        asrLogCategory());
}

} // namespace TessimarCore
