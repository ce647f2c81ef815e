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

#include <QElapsedTimer>

namespace TessimarCore {

using CommonKit::CancellationToken;
using CommonKit::Completion;
using CommonKit::TaskHandle;

namespace {

using StartProperty = LLMTranscriptionService::Property;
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

StreamingStart::StreamingStart(LLMTranscriptionService& service, RecordingAttemptID attemptID,
                               CaptureConfirmation onLocalCaptureStarted, CancellationToken cancel)
    : m_service(service)
    , m_alive(&service)
    , m_attemptID(std::move(attemptID))
    , m_onLocalCaptureStarted(std::move(onLocalCaptureStarted))
    , m_cancel(std::move(cancel)) {}

QCoro::Task<> StreamingStart::awaitPriorAudioStartQuiescence() {
    LLMTranscriptionService& service = m_service;
    const RecordingAttemptID& excluding = m_attemptID;
    if (!service.m_audioStartRecord || service.m_audioStartRecord->owner == excluding)
        co_return;
    const LLMTranscriptionService::AudioStartRecord prior = *service.m_audioStartRecord;
    const QPointer<LLMTranscriptionService> self = m_alive;
    co_await prior.task.finished();
    if (self)
        service.clearAudioStartRecordIfOwned(prior.owner);
}

QCoro::Task<> StreamingStart::run() {
    LLMTranscriptionService& service = m_service;
    const RecordingAttemptID& attemptID = m_attemptID;
    const CancellationToken& cancel = m_cancel;
    const CaptureConfirmation& onLocalCaptureStarted = m_onLocalCaptureStarted;
    const QPointer<LLMTranscriptionService> self = m_alive;
    const auto recorder = service.m_audioRecorder;
    const auto claimedByOther = [&service, &attemptID] {
        return !service.m_startingBackgroundContext ||
               service.m_startingBackgroundContext->owner != attemptID;
    };

    // Claiming the start: the latest claim wins.
    service.storeAlways(service.m_startingBackgroundContext,
                        std::optional(LLMTranscriptionService::StartingBackgroundContext{
                            attemptID, service.m_backgroundRefinementContext}),
                        StartProperty::startingBackgroundContext);
    co_await awaitPriorAudioStartQuiescence();
    if (!self || claimedByOther() || cancel.isCancelled())
        co_return;
    if (service.m_currentRecordingAttemptID && *service.m_currentRecordingAttemptID != attemptID) {
        service.cancelTranscription(*service.m_currentRecordingAttemptID);
        co_await awaitPriorAudioStartQuiescence();
        if (!self)
            co_return;
    }
    if (claimedByOther() || cancel.isCancelled())
        co_return;

    // Taking over, without a suspension.
    const std::optional<BackgroundRefinementContext> context = service.m_startingBackgroundContext->context;
    service.storeAlways(service.m_startingBackgroundContext,
                        std::optional<LLMTranscriptionService::StartingBackgroundContext>(),
                        StartProperty::startingBackgroundContext);
    service.store(service.m_sessionToken, service.m_sessionToken + 1, StartProperty::sessionToken);
    const qint64 token = service.m_sessionToken;
    service.store(service.m_recordingStartGeneration, service.m_recordingStartGeneration + 1,
                  StartProperty::recordingStartGeneration);
    const quint64 generation = service.m_recordingStartGeneration;
    service.store(service.m_currentRecordingAttemptID, std::optional(attemptID),
                  StartProperty::currentRecordingAttemptID);
    if (service.m_streamingConfigUpdates)
        service.m_streamingConfigUpdates->barrier->invalidate();
    const auto barrier = StreamingConfigUpdateBarrier::make();
    service.storeAlways(service.m_streamingConfigUpdates,
                        std::optional(LLMTranscriptionService::StreamingConfigUpdates{attemptID, barrier}),
                        StartProperty::streamingConfigUpdates);
    std::optional<QStringList> languages = PreferredLanguagesResolver::resolvedRaw();
    if (languages && languages->isEmpty())
        languages.reset();
    const std::optional<QStringList> wireLanguages =
        PreferredLanguagesResolver::wirePreferredLanguages(languages);
    service.storeAlways(service.m_activeBackgroundRefinementContext, context,
                        StartProperty::activeBackgroundRefinementContext);
    service.store(service.m_streamingRequestBoundOwner, std::optional<RecordingAttemptID>(),
                  StartProperty::streamingRequestBoundOwner);
    if (service.m_streaming)
        service.m_streaming->setPendingWholeTranscription(std::nullopt);
    service.m_connections.cancelPreconnectNotOwnedBy(attemptID);

    // Microphone permission.
    if (!recorder->isAuthorized()) {
        const bool granted = co_await recorder->requestPermission();
        if (!self || !service.isCurrentAttempt(attemptID, token) ||
            service.m_recordingStartGeneration != generation)
            co_return;
        if (!granted) {
            service.cancelOwnedNetworkResources(attemptID);
            service.store(service.m_currentRecordingAttemptID, std::optional<RecordingAttemptID>(),
                          StartProperty::currentRecordingAttemptID);
            service.setState(TranscriptionState::failed(LLMTranscriptionService::microphoneAccessDenied));
            service.yieldEvent(TranscriptionEvent::error(LLMTranscriptionService::microphoneAccessDenied));
            throw TranscriptionError::notAuthorized();
        }
    }

    // Capture start.
    service.resetForNewAttempt(attemptID);
    const std::shared_ptr<StreamingAttempt> session = service.m_streaming;
    recorder->configureStreamingDurationLimit(
        LLMTranscriptionService::streamingDurationLimit, [self, token, attemptID] {
            if (self && self->isCurrentRecordingSession(token, attemptID) &&
                self->m_onRecordingDurationLimitReached)
                self->m_onRecordingDurationLimitReached();
        });
    auto outcome = std::make_shared<Completion<std::exception_ptr>>();
    TaskHandle captureTask =
        CommonKit::launch(&service, [recorder, outcome](CancellationToken) -> QCoro::Task<> {
            try {
                co_await recorder->startStreaming(true);
                outcome->resolve(nullptr);
            } catch (...) {
                outcome->resolve(std::current_exception());
            }
        });
    service.storeAlways(
        service.m_audioStartRecord,
        std::optional(LLMTranscriptionService::AudioStartRecord{attemptID, captureTask, outcome}),
        StartProperty::audioStartRecord);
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
    service.clearAudioStartRecordIfOwned(attemptID);
    if (failure) {
        if (!service.isCurrentAttempt(attemptID, token) || service.m_recordingStartGeneration != generation)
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
        service.store(service.m_currentRecordingAttemptID, std::optional<RecordingAttemptID>(),
                      StartProperty::currentRecordingAttemptID);
        service.setState(TranscriptionState::failed(text));
        service.yieldEvent(TranscriptionEvent::error(text));
        if (code == AudioRecorderError::Code::notAuthorized)
            throw TranscriptionError::notAuthorized();
        if (code == AudioRecorderError::Code::noAudioInput)
            throw TranscriptionError::noAudioInput();
        throw TranscriptionError::recordingFailed(text);
    }
    if (!service.isCurrentAttempt(attemptID, token) || cancel.isCancelled() ||
        service.m_recordingStartGeneration != generation)
        co_return;
    const auto chunks = recorder->pcmChunkStream();
    if (!chunks) {
        service.cancelTranscription(attemptID);
        throw TranscriptionError::recordingFailed(QStringLiteral("Failed to create PCM chunk stream"));
    }
    service.setState(TranscriptionState::recording());

    // Confirmation.
    if (onLocalCaptureStarted) {
        const bool confirmed = co_await onLocalCaptureStarted();
        if (!self)
            co_return;
        if (!confirmed) {
            service.cancelTranscription(attemptID);
            co_return;
        }
    }
    if (!service.isCurrentRecordingSession(token, attemptID) || cancel.isCancelled())
        co_return;
    co_await startStreamingPhase(session, token, barrier, wireLanguages, chunks);
}

QCoro::Task<>
StreamingStart::startStreamingPhase(std::shared_ptr<StreamingAttempt> session, qint64 token,
                                    std::shared_ptr<StreamingConfigUpdateBarrier> barrier,
                                    std::optional<QStringList> wireLanguages,
                                    std::shared_ptr<TranscriptionAudioRecording::ChunkStream> chunks) {
    LLMTranscriptionService& service = m_service;
    const RecordingAttemptID& attemptID = m_attemptID;
    const CancellationToken& cancel = m_cancel;
    const QPointer<LLMTranscriptionService> self = m_alive;
    const auto recording = [&] {
        return self && service.isCurrentRecordingSession(token, attemptID) && !cancel.isCancelled();
    };
    const auto fallbackOrRelease = [&] {
        if (recording())
            prepareFallback();
        else if (self)
            service.m_connections.cancelPending(attemptID);
    };

    const std::optional<QUrl> baseURL = StreamingASROption::baseURL();
    if (!baseURL) {
        CommonKit::logWarning(
            QStringLiteral("No streaming base URL configured, will use HTTP fallback at stop"),
            asrLogCategory());
        fallbackOrRelease();
        co_return;
    }
    service.m_diagnostics.setLastStreamingUsedFallback(std::optional(true));

    QString source = inlineNoPreconnect;
    std::optional<double> waitSeconds;
    std::shared_ptr<TranscriptionStreamingClient> client;
    if (const auto preconnected = service.m_connections.takePreconnect(attemptID)) {
        QElapsedTimer waited;
        waited.start();
        const bool connected = co_await preconnected->task.outcome();
        if (!self)
            co_return;
        waitSeconds = double(waited.nsecsElapsed()) / 1e9;
        if (!recording()) {
            service.m_connections.cancelPending(attemptID);
            CommonKit::logDebug(
                QStringLiteral("Streaming start abandoned after preconnect wait: session_token=%1 "
                               "reason=session_not_recording state=%2 preconnect_wait_ms=%3")
                    .arg(token)
                    .arg(stateLogText(service.m_state), millisecondsText(*waitSeconds)),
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
        service.m_diagnostics.setLastStreamingConnectionSource(std::optional(source));
        client = service.m_streamingClientFactory();
        service.m_connections.setPending(attemptID, client);
        std::exception_ptr failure;
        try {
            co_await client->connect(*baseURL, std::nullopt,
                                     LLMTranscriptionService::streamingProtocolVersion, std::nullopt,
                                     service.makeTokenProvider());
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self)
            co_return;
        if (failure) {
            service.m_connections.cancelPending(attemptID);
            recordPreCommitStreamingFailure(failure, token,
                                            service.m_diagnostics.lastStreamingConnectionSource());
            fallbackOrRelease();
            co_return;
        }
        if (!recording()) {
            service.m_connections.cancelPending(attemptID);
            co_return;
        }
    }

    if (source == reusedPreconnect)
        service.m_diagnostics.setLastStreamingConnectionSource(std::optional(source));
    CommonKit::logInfo(
        QStringLiteral("Streaming connection selected: session_token=%1 connection_source=%2 "
                       "preconnect_wait_ms=%3 ")
                .arg(token)
                .arg(source, waitSeconds ? millisecondsText(*waitSeconds) : QStringLiteral("n/a")) +
            startModelLogFields(),
        asrLogCategory());

    const std::optional<QStringList> hotwords = service.m_dictionary;
    const std::optional<StreamingRefineConfig> sessionConfig = service.effectiveSessionRefineConfig();
    service.m_diagnostics.setActiveStreamingRefineKind(sessionConfig ? std::optional(sessionConfig->kind)
                                                                     : std::nullopt);
    service.store(service.m_streamingRequestBoundOwner, std::optional(attemptID),
                  StartProperty::streamingRequestBoundOwner);
    const TranscriptionStreamingClient::EventStream stream =
        co_await client->startStreaming(hotwords, sessionConfig, wireLanguages, chunks, barrier);
    if (!recording()) {
        if (self)
            service.m_connections.cancelPending(attemptID);
        co_return;
    }

    // Installing the session, without a suspension.
    service.m_connections.attachPending(attemptID);
    if (service.effectiveSessionRefineConfig() != sessionConfig)
        service.enqueueStreamingConfigUpdate(client, barrier);
    session->setClient(client);
    session->setStreaming(true);
    service.m_diagnostics.setLastStreamingUsedFallback(std::optional<bool>());
    startStreamingEventTask(session, stream, token);
    CommonKit::logInfo(QStringLiteral("Streaming ASR started: ") + startModelLogFields(), asrLogCategory());
    fallbackOrRelease();
}

void StreamingStart::prepareFallback() {
    LLMTranscriptionService& service = m_service;
    CommonLLM::LLMClient::shared().prewarmConnection();
    CommonKit::launch(&service, [](CancellationToken) -> QCoro::Task<> {
        co_await CommonAuth::TempOSSClient::shared().prefetchPresignedURL(
            LLMTranscriptionService::fallbackPresignContentType,
            LLMTranscriptionService::fallbackPresignEstimatedSize,
            LLMTranscriptionService::fallbackPresignMinimumLifetime);
    });
}

void StreamingStart::startStreamingEventTask(const std::shared_ptr<StreamingAttempt>& session,
                                             TranscriptionStreamingClient::EventStream stream, qint64 token) {
    LLMTranscriptionService& service = m_service;
    const RecordingAttemptID& attemptID = m_attemptID;
    const QPointer<LLMTranscriptionService> self = m_alive;
    TaskHandle task = CommonKit::launch(
        &service, [self, weak = std::weak_ptr(session), stream, attemptID, token](CancellationToken cancel) {
            return consumeEvents(self, weak, stream, attemptID, token, std::move(cancel));
        });
    session->setEventTask(task);
}

void StreamingStart::recordPreCommitStreamingFailure(const std::exception_ptr& error, qint64 sessionToken,
                                                     const std::optional<QString>& connectionSource) {
    LLMTranscriptionService& service = m_service;
    const RecordingAttemptID& attemptID = m_attemptID;
    if (!service.isCurrentRecordingSession(sessionToken, attemptID))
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
    service.m_diagnostics.setLastStreamingError(std::optional(stored));
    service.m_diagnostics.setLastStreamingRecoveryTrigger(std::optional(recoveryTrigger(stored)));
    service.m_diagnostics.setLastStreamingCommitSent(std::optional(false));
    if (service.m_streaming) {
        if (service.m_streaming->owner() == attemptID && service.m_streaming->client())
            service.m_streaming->takeClient();
        service.m_streaming->setStreaming(false);
    }
    const bool accountRequired = stored.kind() == StreamingASRError::Kind::serverError &&
                                 stored.serverCode() == QLatin1String("registered_account_required");
    service.m_diagnostics.setLastStreamingUsedFallback(std::optional(!accountRequired));
}

QCoro::Task<> StreamingStart::consumeEvents(QPointer<LLMTranscriptionService> service,
                                            std::weak_ptr<StreamingAttempt> weakSession,
                                            TranscriptionStreamingClient::EventStream stream,
                                            RecordingAttemptID attemptID, qint64 token,
                                            CancellationToken cancel) {
    std::shared_ptr<StreamingAttempt> session;
    const auto owns = [&] {
        session = weakSession.lock();
        return service && session && service->isCurrentAttempt(attemptID, token) &&
               service->m_streaming == session && session->hasEventTask();
    };
    while (true) {
        std::optional<StreamingASREvent> event;
        try {
            event = co_await stream->next(cancel);
        } catch (const CommonKit::CancelledError&) {
            break;
        }
        if (!event || !service || cancel.isCancelled() || !owns())
            break;
        handleEvent(*service, *session, *event);
        session->wakeForEvent();
        session.reset();
    }
    if (owns()) {
        session->setEventPipelineClosed(true);
        session->wakeForEvent();
    }
}

void StreamingStart::handleEvent(LLMTranscriptionService& service, StreamingAttempt& session,
                                 const StreamingASREvent& event) {
    if (session.raceWinner() == StreamingASRRaceWinner::httpFallback) {
        CommonKit::logDebug(QStringLiteral("Ignoring late streaming event after HTTP ASR race winner: ") +
                                event.privacySafeLogDescription(),
                            asrLogCategory());
        return;
    }
    if (const auto* ready = event.as<StreamingASREvent::SessionReady>()) {
        CommonKit::logInfo(
            QStringLiteral("Streaming session ready: hasSessionId=%1, hasModel=%2")
                .arg(ready->sessionId.isEmpty() ? QStringLiteral("false") : QStringLiteral("true"),
                     ready->model ? QStringLiteral("true") : QStringLiteral("false")),
            asrLogCategory());
    } else if (const auto* partial = event.as<StreamingASREvent::Partial>()) {
        service.setPartialText(partial->text);
        service.yieldEvent(TranscriptionEvent::partial(partial->text, 1.0f));
    } else if (const auto* final = event.as<StreamingASREvent::Final>()) {
        session.appendFinal(final->text, QDateTime::currentDateTimeUtc(),
                            service.m_stopTiming.monotonicNow());
        CommonKit::logInfo(QStringLiteral("Streaming final received segment=%1 chars=%2")
                               .arg(session.finalSegments().size())
                               .arg(final->text.size()),
                           asrLogCategory());
        service.setPartialText(session.finalSegments().join(QString()));
        if (service.m_onSegmentFinalized)
            service.m_onSegmentFinalized(final->text);
    } else if (const auto* completed = event.as<StreamingASREvent::TranscriptionCompleted>()) {
        if (service.m_activeBackgroundRefinementContext)
            session.setPendingWholeTranscription(completed->result);
    } else if (const auto* refined = event.as<StreamingASREvent::RefineCompleted>()) {
        service.m_diagnostics.takeStreamingRefinement(refined->result);
        session.setSessionFinished(true);
        CommonKit::logInfo(
            QStringLiteral("Streaming V2 refine completed: hasModel=%1, chars=%2")
                .arg(refined->result.modelUsed ? QStringLiteral("true") : QStringLiteral("false"))
                .arg(refined->result.refinedText.size()),
            asrLogCategory());
    } else if (const auto* error = event.as<StreamingASREvent::Error>()) {
        service.m_diagnostics.setLastStreamingEventCode(std::optional(error->code));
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
        service.m_diagnostics.setLastStreamingError(
            std::optional(StreamingASRError::fatalStreamingEventError(error->code, error->message)));
    } else if (event.is<StreamingASREvent::Finished>()) {
        session.setSessionFinished(true);
        CommonKit::logInfo(QStringLiteral("Streaming session finished (segments=%1, v2Refine=%2)")
                               .arg(session.finalSegments().size())
                               .arg(service.m_diagnostics.lastStreamingRefineResult()
                                        ? QStringLiteral("true")
                                        : QStringLiteral("false")),
                           asrLogCategory());
    }
}

} // namespace TessimarCore
