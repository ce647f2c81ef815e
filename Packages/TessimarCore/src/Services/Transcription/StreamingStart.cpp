#include "StreamingStart.h"

#include "ASRLog.h"
#include "StreamingAttempt.h"

#include <CommonAuth/TempOSSClient.h>
#include <CommonKit/Completion.h>
#include <CommonKit/Error.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/TaskLauncher.h>
#include <CommonLLM/LLMClient.h>
#include <TessimarCore/Models/PreferredLanguagesResolver.h>
#include <TessimarCore/Protocols/TranscriptionError.h>
#include <TessimarCore/Services/Audio/AudioRecorderError.h>
#include <TessimarCore/Services/Streaming/StreamingASRClient.h>
#include <TessimarCore/Services/Streaming/StreamingConfigUpdateBarrier.h>
#include <TessimarCore/Services/Transcription/StreamingRefineState.h>
#include <TessimarCore/Services/Transcription/TranscriptionAttemptRecords.h>
#include <TessimarCore/Services/Transcription/TranscriptionDiagnostics.h>

#include <QElapsedTimer>

namespace TessimarCore {

using CommonKit::CancellationToken;
using CommonKit::Completion;
using CommonKit::TaskHandle;

namespace {

using CaptureConfirmation = LLMTranscriptionService::CaptureConfirmation;

QString millisecondsText(double seconds) {
    return QString::number(seconds * 1000.0, 'f', 0);
}

// The case name of a state; the failure text of `failed`. A completed transcript is never logged.
QString stateLogText(const TranscriptionState& state) {
    switch (state.kind()) {
    case TranscriptionState::Kind::completed:
        return QStringLiteral("completed");
    case TranscriptionState::Kind::failed:
        return QStringLiteral("failed(\"%1\")").arg(state.text());
    case TranscriptionState::Kind::idle:
        return QStringLiteral("idle");
    case TranscriptionState::Kind::requestingPermission:
        return QStringLiteral("requestingPermission");
    case TranscriptionState::Kind::ready:
        return QStringLiteral("ready");
    case TranscriptionState::Kind::recording:
        return QStringLiteral("recording");
    case TranscriptionState::Kind::processing:
        return QStringLiteral("processing");
    }
    return {};
}

QString describe(const std::exception_ptr& error) {
    return CommonKit::describeError(error);
}

QString recoveryTrigger(const StreamingASRError& error) {
    switch (error.kind()) {
    case StreamingASRError::Kind::connectionFailed:
    case StreamingASRError::Kind::notConfigured:
        return QStringLiteral("streaming_connect");
    case StreamingASRError::Kind::serverError:
        return QStringLiteral("streaming_server_error");
    case StreamingASRError::Kind::sessionReadyTimeout:
        return QStringLiteral("streaming_connect_timeout");
    case StreamingASRError::Kind::preCommitFinalTimeout:
        return QStringLiteral("streaming_precommit_timeout");
    case StreamingASRError::Kind::finalResultTimeout:
        return QStringLiteral("streaming_timeout");
    case StreamingASRError::Kind::unexpectedDisconnect:
        return QStringLiteral("streaming_disconnect");
    }
    return {};
}

const QString reusedPreconnect = QStringLiteral("reused_preconnect");
const QString inlinePreconnectUnavailable = QStringLiteral("inline_preconnect_unavailable");
const QString inlineNoPreconnect = QStringLiteral("inline_no_preconnect");

QString startModelLogFields() {
    return streamingModelLogFields(LLMTranscriptionService::streamingProtocolVersion);
}

} // namespace

StreamingStart::StreamingStart(StreamingStartHost& host, RecordingAttemptID attemptID,
                               CaptureConfirmation onLocalCaptureStarted, CancellationToken cancel)
    : m_host(host)
    , m_alive(&host.lifetime())
    , m_attemptID(std::move(attemptID))
    , m_onLocalCaptureStarted(std::move(onLocalCaptureStarted))
    , m_cancel(std::move(cancel)) {}

QCoro::Task<> StreamingStart::awaitPriorAudioStartQuiescence() {
    TranscriptionAttemptRecords& attempts = m_host.attempts();
    const RecordingAttemptID& excluding = m_attemptID;
    if (!attempts.audioStartRecord() || attempts.audioStartRecord()->owner == excluding)
        co_return;
    const TranscriptionAttemptRecords::AudioStartRecord prior = *attempts.audioStartRecord();
    const QPointer<QObject> self = m_alive;
    co_await prior.task.finished();
    if (self)
        attempts.clearAudioStartRecordIfOwned(prior.owner);
}

QCoro::Task<> StreamingStart::run() {
    StreamingStartHost& host = m_host;
    TranscriptionAttemptRecords& attempts = host.attempts();
    const RecordingAttemptID& attemptID = m_attemptID;
    const CancellationToken& cancel = m_cancel;
    const CaptureConfirmation& onLocalCaptureStarted = m_onLocalCaptureStarted;
    const QPointer<QObject> self = m_alive;
    const auto recorder = host.audioRecorder();
    const auto claimedByOther = [&attempts, &attemptID] {
        return !attempts.startingBackgroundContext() ||
               attempts.startingBackgroundContext()->owner != attemptID;
    };
    const auto superseded = [&](qint64 token, quint64 generation) {
        return !host.isCurrentAttempt(attemptID, token) || attempts.recordingStartGeneration() != generation;
    };

    // Claiming the start: the latest claim wins.
    attempts.setStartingBackgroundContext(
        TranscriptionAttemptRecords::StartingBackgroundContext{attemptID, host.refine().backgroundContext()});
    co_await awaitPriorAudioStartQuiescence();
    if (!self || claimedByOther() || cancel.isCancelled())
        co_return;
    if (attempts.currentAttemptID() && *attempts.currentAttemptID() != attemptID) {
        host.cancelTranscription(*attempts.currentAttemptID());
        co_await awaitPriorAudioStartQuiescence();
        if (!self)
            co_return;
    }
    if (claimedByOther() || cancel.isCancelled())
        co_return;

    // Taking over, without a suspension.
    const std::optional<BackgroundRefinementContext> context = attempts.startingBackgroundContext()->context;
    attempts.setStartingBackgroundContext(std::nullopt);
    const qint64 token = attempts.advanceSessionToken();
    const quint64 generation = attempts.advanceStartGeneration();
    attempts.setCurrentAttemptID(attemptID);
    const auto barrier = attempts.replaceStreamingConfigUpdates(attemptID);
    std::optional<QStringList> languages = PreferredLanguagesResolver::resolvedRaw();
    if (languages && languages->isEmpty())
        languages.reset();
    const std::optional<QStringList> wireLanguages =
        PreferredLanguagesResolver::wirePreferredLanguages(languages);
    host.refine().setActiveBackgroundContext(context);
    attempts.setStreamingRequestBoundOwner(std::nullopt);
    if (attempts.streaming())
        attempts.streaming()->setPendingWholeTranscription(std::nullopt);
    attempts.connections().cancelPreconnectNotOwnedBy(attemptID);

    // Microphone permission.
    if (!recorder->isAuthorized()) {
        const bool granted = co_await recorder->requestPermission();
        if (!self || superseded(token, generation))
            co_return;
        if (!granted) {
            attempts.releaseNetwork(attemptID);
            attempts.setCurrentAttemptID(std::nullopt);
            host.setState(TranscriptionState::failed(LLMTranscriptionService::microphoneAccessDenied));
            host.yieldEvent(TranscriptionEvent::error(LLMTranscriptionService::microphoneAccessDenied));
            throw TranscriptionError::notAuthorized();
        }
    }

    // Capture start.
    const std::shared_ptr<StreamingAttempt> session = host.resetForNewAttempt(attemptID);
    StreamingStartHost* const durationHost = &host;
    recorder->configureStreamingDurationLimit(
        LLMTranscriptionService::streamingDurationLimit, [self, durationHost, token, attemptID] {
            if (self && durationHost->isCurrentRecordingSession(token, attemptID))
                durationHost->reportRecordingDurationLimitReached();
        });
    auto outcome = std::make_shared<Completion<std::exception_ptr>>();
    TaskHandle captureTask =
        CommonKit::launch(&host.lifetime(), [recorder, outcome](CancellationToken) -> QCoro::Task<> {
            try {
                co_await recorder->startStreaming(true);
                outcome->resolve(nullptr);
            } catch (...) {
                outcome->resolve(std::current_exception());
            }
        });
    attempts.setAudioStartRecord({attemptID, captureTask, outcome});
    co_await captureTask.finished();
    if (!self)
        co_return;
    // A capture start cancelled before it ran counts as failed.
    const std::exception_ptr failure =
        outcome->isSettled()
            ? co_await CommonKit::awaitCompletion(outcome)
            : std::make_exception_ptr(AudioRecorderError(AudioRecorderError::Code::recordingFailed,
                                                         QStringLiteral("Capture start cancelled")));
    if (!self)
        co_return;
    attempts.clearAudioStartRecordIfOwned(attemptID);
    if (failure) {
        if (superseded(token, generation))
            co_return;
        QString text;
        std::optional<AudioRecorderError::Code> code;
        try {
            std::rethrow_exception(failure);
        } catch (const AudioRecorderError& error) {
            text = error.errorDescription();
            code = error.code();
        } catch (const std::exception& error) {
            text = CommonKit::describeError(error);
        } catch (...) {
            text = QStringLiteral("Unknown recording failure");
        }
        attempts.setCurrentAttemptID(std::nullopt);
        host.setState(TranscriptionState::failed(text));
        host.yieldEvent(TranscriptionEvent::error(text));
        if (code == AudioRecorderError::Code::notAuthorized)
            throw TranscriptionError::notAuthorized();
        if (code == AudioRecorderError::Code::noAudioInput)
            throw TranscriptionError::noAudioInput();
        throw TranscriptionError::recordingFailed(text);
    }
    if (superseded(token, generation) || cancel.isCancelled())
        co_return;
    const auto chunks = recorder->pcmChunkStream();
    if (!chunks) {
        host.cancelTranscription(attemptID);
        throw TranscriptionError::recordingFailed(QStringLiteral("Failed to create PCM chunk stream"));
    }
    host.setState(TranscriptionState::recording());

    // Confirmation.
    if (onLocalCaptureStarted) {
        const bool confirmed = co_await onLocalCaptureStarted();
        if (!self)
            co_return;
        if (!confirmed) {
            host.cancelTranscription(attemptID);
            co_return;
        }
    }
    if (!host.isCurrentRecordingSession(token, attemptID) || cancel.isCancelled())
        co_return;
    co_await startStreamingPhase(session, token, barrier, wireLanguages, chunks);
}

QCoro::Task<>
StreamingStart::startStreamingPhase(std::shared_ptr<StreamingAttempt> session, qint64 token,
                                    std::shared_ptr<StreamingConfigUpdateBarrier> barrier,
                                    std::optional<QStringList> wireLanguages,
                                    std::shared_ptr<TranscriptionAudioRecording::ChunkStream> chunks) {
    StreamingStartHost& host = m_host;
    StreamingConnections& connections = host.attempts().connections();
    TranscriptionDiagnostics& diagnostics = host.diagnostics();
    const RecordingAttemptID& attemptID = m_attemptID;
    const CancellationToken& cancel = m_cancel;
    const QPointer<QObject> self = m_alive;
    const auto recording = [&] {
        return self && host.isCurrentRecordingSession(token, attemptID) && !cancel.isCancelled();
    };
    const auto fallbackOrRelease = [&] {
        if (recording())
            prepareFallback();
        else if (self)
            connections.cancelPending(attemptID);
    };

    const std::optional<QUrl> baseURL = StreamingASROption::baseURL();
    if (!baseURL) {
        CommonKit::logWarning(
            QStringLiteral("No streaming base URL configured, will use HTTP fallback at stop"),
            asrLogCategory());
        fallbackOrRelease();
        co_return;
    }
    diagnostics.setLastStreamingUsedFallback(std::optional(true));

    QString source = inlineNoPreconnect;
    std::optional<double> waitSeconds;
    std::shared_ptr<TranscriptionStreamingClient> client;
    if (const auto preconnected = connections.takePreconnect(attemptID)) {
        QElapsedTimer waited;
        waited.start();
        const bool connected = co_await preconnected->task.outcome();
        if (!self)
            co_return;
        waitSeconds = double(waited.nsecsElapsed()) / 1e9;
        if (!recording()) {
            connections.cancelPending(attemptID);
            CommonKit::logDebug(
                QStringLiteral("Streaming start abandoned after preconnect wait: session_token=%1 "
                               "reason=session_not_recording state=%2 preconnect_wait_ms=%3")
                    .arg(token)
                    .arg(stateLogText(host.state()), millisecondsText(*waitSeconds)),
                asrLogCategory());
            co_return;
        }
        if (connected) {
            CommonKit::logInfo(QStringLiteral("Reusing pre-connected streaming client"), asrLogCategory());
            source = reusedPreconnect;
            client = preconnected->client;
        } else {
            preconnected->client->cancel();
            source = inlinePreconnectUnavailable;
        }
    }

    if (!client) {
        diagnostics.setLastStreamingConnectionSource(std::optional(source));
        client = host.attempts().makeClient();
        connections.setPending(attemptID, client);
        std::exception_ptr failure;
        try {
            co_await client->connect(*baseURL, std::nullopt,
                                     LLMTranscriptionService::streamingProtocolVersion, std::nullopt,
                                     TranscriptionAttemptRecords::makeTokenProvider());
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            connections.cancelPending(attemptID);
            recordPreCommitStreamingFailure(failure, token, diagnostics.lastStreamingConnectionSource());
            fallbackOrRelease();
            co_return;
        }
        if (!recording()) {
            connections.cancelPending(attemptID);
            co_return;
        }
    }

    if (source == reusedPreconnect)
        diagnostics.setLastStreamingConnectionSource(std::optional(source));
    CommonKit::logInfo(
        QStringLiteral("Streaming connection selected: session_token=%1 connection_source=%2 "
                       "preconnect_wait_ms=%3 ")
                .arg(token)
                .arg(source, waitSeconds ? millisecondsText(*waitSeconds) : QStringLiteral("n/a")) +
            startModelLogFields(),
        asrLogCategory());

    const std::optional<QStringList> hotwords = host.dictionary();
    const std::optional<StreamingRefineConfig> sessionConfig = host.refine().sessionConfig();
    diagnostics.setActiveStreamingRefineKind(sessionConfig ? std::optional(sessionConfig->kind)
                                                           : std::nullopt);
    host.attempts().setStreamingRequestBoundOwner(attemptID);
    const TranscriptionStreamingClient::EventStream stream =
        co_await client->startStreaming(hotwords, sessionConfig, wireLanguages, chunks, barrier);
    if (!recording()) {
        if (self)
            connections.cancelPending(attemptID);
        co_return;
    }

    // Installing the session, without a suspension.
    connections.attachPending(attemptID);
    if (host.refine().sessionConfig() != sessionConfig)
        host.refine().enqueue(client, barrier);
    session->setClient(client);
    session->setStreaming(true);
    diagnostics.setLastStreamingUsedFallback(std::optional<bool>());
    startStreamingEventTask(session, stream, token);
    CommonKit::logInfo(QStringLiteral("Streaming ASR started: ") + startModelLogFields(), asrLogCategory());
    fallbackOrRelease();
}

void StreamingStart::prepareFallback() {
    CommonLLM::LLMClient::shared().prewarmConnection();
    CommonKit::launch(&m_host.lifetime(), [](CancellationToken) -> QCoro::Task<> {
        co_await CommonAuth::TempOSSClient::shared().prefetchPresignedURL(
            LLMTranscriptionService::fallbackPresignContentType,
            LLMTranscriptionService::fallbackPresignEstimatedSize,
            LLMTranscriptionService::fallbackPresignMinimumLifetime);
    });
}

void StreamingStart::startStreamingEventTask(const std::shared_ptr<StreamingAttempt>& session,
                                             TranscriptionStreamingClient::EventStream stream, qint64 token) {
    StreamingStartHost* const host = &m_host;
    const RecordingAttemptID& attemptID = m_attemptID;
    const QPointer<QObject> self = m_alive;
    TaskHandle task = CommonKit::launch(&host->lifetime(), [self, host, weak = std::weak_ptr(session), stream,
                                                            attemptID, token](CancellationToken cancel) {
        return consumeEvents(self, *host, weak, stream, attemptID, token, std::move(cancel));
    });
    session->setEventTask(task);
}

void StreamingStart::recordPreCommitStreamingFailure(const std::exception_ptr& error, qint64 sessionToken,
                                                     const std::optional<QString>& connectionSource) {
    const RecordingAttemptID& attemptID = m_attemptID;
    if (!m_host.isCurrentRecordingSession(sessionToken, attemptID))
        return;
    CommonKit::logWarning(QStringLiteral("Streaming WebSocket failed before commit: session_token=%1 "
                                         "connection_source=%2 error=%3")
                              .arg(sessionToken)
                              .arg(connectionSource.value_or(QStringLiteral("unknown")), describe(error)),
                          asrLogCategory());
    StreamingASRError stored = StreamingASRError::connectionFailed(describe(error));
    try {
        std::rethrow_exception(error);
    } catch (const StreamingASRError& streamingError) {
        stored = streamingError;
    } catch (...) {
    }
    TranscriptionDiagnostics& diagnostics = m_host.diagnostics();
    diagnostics.setLastStreamingError(std::optional(stored));
    diagnostics.setLastStreamingRecoveryTrigger(std::optional(recoveryTrigger(stored)));
    diagnostics.setLastStreamingCommitSent(std::optional(false));
    if (const std::shared_ptr<StreamingAttempt>& streaming = m_host.attempts().streaming()) {
        if (streaming->owner() == attemptID && streaming->client())
            streaming->takeClient();
        streaming->setStreaming(false);
    }
    const bool accountRequired = stored.kind() == StreamingASRError::Kind::serverError &&
                                 stored.serverCode() == QLatin1String("registered_account_required");
    diagnostics.setLastStreamingUsedFallback(std::optional(!accountRequired));
}

QCoro::Task<> StreamingStart::consumeEvents(QPointer<QObject> alive, StreamingStartHost& host,
                                            std::weak_ptr<StreamingAttempt> weakSession,
                                            TranscriptionStreamingClient::EventStream stream,
                                            RecordingAttemptID attemptID, qint64 token,
                                            CancellationToken cancel) {
    std::shared_ptr<StreamingAttempt> session;
    const auto owns = [&] {
        session = weakSession.lock();
        return alive && session && host.isCurrentAttempt(attemptID, token) && host.holdsStreaming(session) &&
               session->hasEventTask();
    };
    while (true) {
        std::optional<StreamingASREvent> event;
        try {
            event = co_await stream->next(cancel);
        } catch (const CommonKit::CancelledError&) {
            break;
        }
        if (!event || !alive || cancel.isCancelled() || !owns())
            break;
        handleEvent(host, *session, *event);
        session->wakeForEvent();
        session.reset();
    }
    if (owns()) {
        session->setEventPipelineClosed(true);
        session->wakeForEvent();
    }
}

void StreamingStart::handleEvent(StreamingStartHost& host, StreamingAttempt& session,
                                 const StreamingASREvent& event) {
    if (session.raceWinner() == StreamingASRRaceWinner::httpFallback) {
        CommonKit::logDebug(QStringLiteral("Ignoring late streaming event after HTTP ASR race winner: ") +
                                event.privacySafeLogDescription(),
                            asrLogCategory());
        return;
    }
    if (const auto* ready = event.as<StreamingASREvent::SessionReady>()) {
        // The model the server runs the session on is what the attempt's record and reports name.
        host.diagnostics().setLastStreamingServerModel(ready->model);
        CommonKit::logInfo(
            QStringLiteral("Streaming session ready: hasSessionId=%1, hasModel=%2")
                .arg(ready->sessionId.isEmpty() ? QStringLiteral("false") : QStringLiteral("true"),
                     ready->model ? QStringLiteral("true") : QStringLiteral("false")),
            asrLogCategory());
    } else if (const auto* partial = event.as<StreamingASREvent::Partial>()) {
        host.setPartialText(partial->text);
        host.yieldEvent(TranscriptionEvent::partial(partial->text, 1.0f));
    } else if (const auto* final = event.as<StreamingASREvent::Final>()) {
        session.appendFinal(final->text, QDateTime::currentDateTimeUtc(), host.stopTiming().monotonicNow());
        CommonKit::logInfo(QStringLiteral("Streaming final received segment=%1 chars=%2")
                               .arg(session.finalSegments().size())
                               .arg(final->text.size()),
                           asrLogCategory());
        host.setPartialText(session.finalSegments().join(QString()));
        host.reportSegmentFinalized(final->text);
    } else if (const auto* completed = event.as<StreamingASREvent::TranscriptionCompleted>()) {
        if (host.activeBackgroundRefinementContext())
            session.setPendingWholeTranscription(completed->result);
    } else if (const auto* refined = event.as<StreamingASREvent::RefineCompleted>()) {
        host.diagnostics().takeStreamingRefinement(refined->result);
        session.setSessionFinished(true);
        CommonKit::logInfo(
            QStringLiteral("Streaming V2 refine completed: hasModel=%1, chars=%2")
                .arg(refined->result.modelUsed ? QStringLiteral("true") : QStringLiteral("false"))
                .arg(refined->result.refinedText.size()),
            asrLogCategory());
    } else if (const auto* error = event.as<StreamingASREvent::Error>()) {
        host.diagnostics().setLastStreamingEventCode(std::optional(error->code));
        CommonKit::logError(QStringLiteral("Streaming error: code=%1 messageLength=%2")
                                .arg(error->code)
                                .arg(error->message.size()),
                            asrLogCategory());
        static const QStringList nonFatal{QStringLiteral("warmup_failed"), QStringLiteral("refine_failed"),
                                          QStringLiteral("refine_timeout")};
        if (nonFatal.contains(error->code)) {
            session.setSessionFinished(true);
            return;
        }
        session.setEncounteredFatalError(true);
        host.diagnostics().setLastStreamingError(
            std::optional(StreamingASRError::fatalStreamingEventError(error->code, error->message)));
    } else if (event.is<StreamingASREvent::Finished>()) {
        session.setSessionFinished(true);
        CommonKit::logInfo(QStringLiteral("Streaming session finished (segments=%1, v2Refine=%2)")
                               .arg(session.finalSegments().size())
                               .arg(host.diagnostics().lastStreamingRefineResult() ? QStringLiteral("true")
                                                                                   : QStringLiteral("false")),
                           asrLogCategory());
    }
}

} // namespace TessimarCore
