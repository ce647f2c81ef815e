#include "StreamingLog.h"

#include <CommonKit/Graphemes.h>
#include <CommonKit/LogKit.h>
#include <TessimarCore/Services/Streaming/StreamingASRClient.h>
#include <TessimarCore/Services/Streaming/StreamingServerMessage.h>
#include <TessimarCore/Services/Streaming/StreamingWebSocket.h>
#include <TessimarCore/Services/Transcription/ASRSystemPrompt.h>

#include <QPointer>
#include <QStringDecoder>

namespace TessimarCore {

using CommonKit::CancellationToken;
using CommonKit::logDebug;
using CommonKit::logError;
using CommonKit::logInfo;
using CommonKit::logWarning;

namespace {

QString flag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// UTF-8 text, or nothing for bytes that are not valid UTF-8.
std::optional<QString> decodeUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

QCoro::Task<> StreamingASRClient::receiveLoop(QUuid connectionID, CancellationToken token) {
    const QPointer<StreamingASRClient> alive(this);
    if (connectionID != m_connectionID || !m_webSocketTask)
        co_return;
    const std::shared_ptr<StreamingWebSocket> socket = m_webSocketTask;
    if (token.isCancelled()) {
        finishReceiving(connectionID);
        co_return;
    }

    while (true) {
        StreamingWebSocket::Message message;
        std::exception_ptr failure;
        try {
            message = co_await socket->receive(token);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!alive)
            co_return;

        if (failure) {
            if (connectionID != m_connectionID)
                co_return;
            if (token.isCancelled()) {
                finishReceiving(connectionID);
                co_return;
            }
            if (m_hasReceivedFinished) {
                logDebug(QStringLiteral("WebSocket closed after session.finished (expected)"),
                         streamingLogCategory());
                finishReceiving(connectionID);
                co_return;
            }
            if (m_lastServerError) {
                logInfo(
                    QStringLiteral("WebSocket closed after server error [%1]").arg(m_lastServerError->code),
                    streamingLogCategory());
                finishReceiving(connectionID);
                co_return;
            }
            const std::optional<StreamingASREvent> closeEvent = closeErrorEvent(*socket);
            if (!closeEvent) {
                const QString description = CommonKit::describeError(failure);
                logError(QStringLiteral("WebSocket receive error: ") + description, streamingLogCategory());
                emitTransportError(QStringLiteral("ws_disconnect"), description,
                                   QStringLiteral("receive_error"));
                finishReceiving(connectionID);
                co_return;
            }
            const int closeCode = socket->closeCode();
            std::optional<QString> closeReason;
            if (const auto bytes = socket->closeReason(); bytes && !bytes->isEmpty()) {
                if (const auto text = decodeUtf8(*bytes))
                    closeReason = text->trimmed();
            }
            if (m_responseDetailRequested && closeCode >= 4000 && !m_isSessionReady) {
                m_responseDetailRequested = false;
                m_sessionResponseDetail.reset();
                if (const auto resolver = m_responseDetailCapabilityResolver)
                    co_await resolver->markMinimalResponseDetailUnsupported(m_responseDetailCapabilityURL);
                if (!alive || connectionID != m_connectionID)
                    co_return;
            }
            if (const auto* error = closeEvent->as<StreamingASREvent::Error>())
                emitTransportError(error->code, error->message, QStringLiteral("ws_close"), closeCode,
                                   closeReason);
            finishReceiving(connectionID);
            co_return;
        }

        if (connectionID != m_connectionID || token.isCancelled())
            co_return;

        std::optional<QString> text;
        if (message.kind == StreamingWebSocket::Message::Kind::text)
            text = message.text;
        else
            text = decodeUtf8(message.data);
        if (text) {
            const QByteArray bytes = text->toUtf8();
            const std::optional<StreamingServerMessage> serverMessage = StreamingServerMessage::parse(bytes);
            if (!serverMessage) {
                logWarning(QStringLiteral("Failed to parse server message bytes=%1").arg(bytes.size()),
                           streamingLogCategory());
            } else if (serverMessage->type() == QLatin1String("session.created")) {
                if (m_protocolVersion < 2) {
                    m_didReceiveSessionCreated = true;
                    if (m_hotwordsReady && !m_didSendSessionUpdate) {
                        logInfo(QStringLiteral("Session created, sending session.update"),
                                streamingLogCategory());
                        m_didSendSessionUpdate = true;
                        co_await sendSessionUpdate(token);
                        if (!alive)
                            co_return;
                        if (token.isCancelled()) {
                            finishReceiving(connectionID);
                            co_return;
                        }
                    } else {
                        logInfo(QStringLiteral("Session created (preconnect), deferring session.update until "
                                               "hotwords ready"),
                                streamingLogCategory());
                    }
                } else {
                    logDebug(QStringLiteral("Ignoring session.created in V2 mode"), streamingLogCategory());
                }
            } else {
                const std::optional<StreamingASREvent> event =
                    co_await parseServerEvent(*serverMessage, connectionID);
                if (!alive)
                    co_return;
                if (event) {
                    if (connectionID != m_connectionID)
                        co_return;
                    recordPreconnectErrorIfNeeded(*event);
                    yieldEvent(*event);
                    if (m_lastServerError &&
                        m_lastServerError->code == QLatin1String("dictionary_sentinel")) {
                        // The service echoed its prompt: this connection carries nothing more. Its
                        // keep-alive and audio stop with it, or they would report the socket closed here
                        // as a dead connection and failing sends.
                        socket->cancel(QWebSocketProtocol::CloseCodeNormal);
                        if (m_eventContinuation)
                            m_eventContinuation->finish();
                        m_pingTask.cancel();
                        m_pingTask = {};
                        m_sendTask.cancel();
                        co_return;
                    }
                }
            }
        }

        if (token.isCancelled()) {
            finishReceiving(connectionID);
            co_return;
        }
    }
}

void StreamingASRClient::finishReceiving(const QUuid& connectionID) {
    if (connectionID != m_connectionID)
        return;
    m_receiveLoopEnded = true;
    finishBackgroundRefinement(BackgroundRefinementOutcome::unavailable(), std::nullopt);
    if (connectionID != m_connectionID)
        return;
    m_pingTask.cancel();
    m_pingTask = {};
    if (m_eventContinuation) {
        m_eventContinuation->finish();
        m_eventContinuation.reset();
    }
}

QCoro::Task<std::optional<StreamingASREvent>>
StreamingASRClient::parseServerEvent(StreamingServerMessage message, std::optional<QUuid> connectionID) {
    const QPointer<StreamingASRClient> alive(this);
    const QString& type = message.type();
    const QUuid effective = connectionID.value_or(m_connectionID);
    if (effective != m_connectionID)
        co_return std::nullopt;
    if (m_lastServerError && m_lastServerError->code == QLatin1String("dictionary_sentinel"))
        co_return std::nullopt;

    if (type == QLatin1String("session.ready"))
        co_return handleSessionReady(message);
    if (type == QLatin1String("transcription.partial")) {
        if (!m_firstPartialTime) {
            m_firstPartialTime = QDateTime::currentDateTimeUtc();
            logDebug(QStringLiteral("First partial received, latency=") +
                         formattedDuration(m_connectionStartTime),
                     streamingLogCategory());
        }
        co_return StreamingASREvent::partial(message.string(QStringLiteral("text")));
    }
    if (type == QLatin1String("transcription.final"))
        co_return handleFinal(message);
    if (type == QLatin1String("transcription.completed"))
        co_return handleTranscriptionCompleted(message);
    if (type == QLatin1String("refine.completed"))
        co_return handleRefineCompleted(message);
    if (type == QLatin1String("session.finished")) {
        m_hasReceivedFinished = true;
        finishBackgroundRefinement(BackgroundRefinementOutcome::unavailable(), std::nullopt);
        logInfo(QStringLiteral("Session finished"), streamingLogCategory());
        co_return StreamingASREvent::finished();
    }
    if (type == QLatin1String("error")) {
        const QString code = message.string(QStringLiteral("code"), QStringLiteral("unknown"));
        const QString text = message.string(QStringLiteral("message"), QStringLiteral("Unknown error"));
        if (m_responseDetailRequested && errorIndicatesInvalidResponseDetail(code, text)) {
            m_responseDetailRequested = false;
            m_sessionResponseDetail.reset();
            if (const auto resolver = m_responseDetailCapabilityResolver)
                co_await resolver->markMinimalResponseDetailUnsupported(m_responseDetailCapabilityURL);
            if (!alive || m_connectionID != effective)
                co_return std::nullopt;
        }
        m_lastServerError = StreamingASREvent::Error{code, text};
        finishBackgroundRefinement(BackgroundRefinementOutcome::unavailable(), std::nullopt);
        logError(QStringLiteral("Server error: code=%1 messageLength=%2")
                     .arg(code, QString::number(CommonKit::graphemeCount(text))),
                 streamingLogCategory());
        co_return StreamingASREvent::error(code, text);
    }
    logDebug(QStringLiteral("Unknown message type: ") + type, streamingLogCategory());
    co_return std::nullopt;
}

std::optional<StreamingASREvent>
StreamingASRClient::handleSessionReady(const StreamingServerMessage& message) {
    m_receiveLoopEnded = false;
    m_sessionReadyTime = QDateTime::currentDateTimeUtc();
    const QString sessionId = message.string(QStringLiteral("session_id"));
    m_sessionId = sessionId.isEmpty() ? std::nullopt : std::optional<QString>(sessionId);
    const std::optional<QString> model = message.optionalString(QStringLiteral("model"));
    m_serverSupportsBinaryAudio = message.flag(QStringLiteral("binary_audio"));
    m_earlyRawAcknowledged =
        m_earlyRawRequestIntent.has_value() &&
        StreamingServerMessage::listContains(message.json().value(QStringLiteral("capabilities")),
                                             QStringLiteral("early_raw_v1"));
    m_isSessionReady = true;
    logInfo(
        QStringLiteral("Session ready: hasSessionId=%1, hasModel=%2, binaryAudio=%3, connect_to_ready=%4, "
                       "start_to_ready=%5")
            .arg(flag(!sessionId.isEmpty()), flag(model.has_value()), flag(m_serverSupportsBinaryAudio),
                 formattedDuration(m_connectionStartTime), formattedDuration(m_streamingStartTime)),
        streamingLogCategory());
    return StreamingASREvent::sessionReady(sessionId, model);
}

std::optional<StreamingASREvent> StreamingASRClient::handleFinal(const StreamingServerMessage& message) {
    m_finalResultTime = QDateTime::currentDateTimeUtc();
    const QString text = message.string(QStringLiteral("text"));
    if (isDictionaryEcho(m_completedFinalSegments.join(QString()) + text))
        return rejectDictionaryEcho();
    m_completedFinalSegments.append(text);
    logInfo(QStringLiteral("Final result received, commit-to-final=") + formattedDuration(m_commitTime),
            streamingLogCategory());
    return StreamingASREvent::final(text);
}

std::optional<StreamingASREvent>
StreamingASRClient::handleTranscriptionCompleted(const StreamingServerMessage& message) {
    if (!m_isSessionReady || !m_sessionId || m_sessionId->isEmpty())
        return std::nullopt;
    StreamingTranscriptionResult result;
    try {
        result = StreamingTranscriptionResult::fromJson(message.json());
    } catch (const CommonKit::Error&) {
        return std::nullopt;
    }
    if (result.sessionID != *m_sessionId || result.resultID != *m_sessionId)
        return std::nullopt;
    if (isDictionaryEcho(result.text))
        return rejectDictionaryEcho();
    m_completedWholeResult = result;
    return StreamingASREvent::transcriptionCompleted(std::move(result));
}

std::optional<StreamingASREvent>
StreamingASRClient::handleRefineCompleted(const StreamingServerMessage& message) {
    m_refineCompletedTime = QDateTime::currentDateTimeUtc();
    StreamingRefineResult result = message.refineResult();
    if (isDictionaryEcho(result.refinedText)) {
        finishBackgroundRefinement(BackgroundRefinementOutcome::unavailable(), std::nullopt);
        return StreamingASREvent::error(QStringLiteral("refine_failed"),
                                        QStringLiteral("Refinement rejected."));
    }
    logInfo(QStringLiteral(
                "Refine completed: hasPromptVersion=%1, hasModel=%2, hasRequestId=%3, final-to-refine=%4")
                .arg(flag(result.promptVersion.has_value()), flag(result.modelUsed.has_value()),
                     flag(result.requestId.has_value()), formattedDuration(m_finalResultTime)),
            streamingLogCategory());
    m_completedRefineResult = result;
    finishBackgroundRefinement(BackgroundRefinementOutcome::refined(result), std::nullopt);
    return StreamingASREvent::refineCompleted(std::move(result));
}

bool StreamingASRClient::isDictionaryEcho(const QString& transcript) const {
    return ASRSystemPrompt::isASRHallucination(transcript, m_hotwords);
}

StreamingASREvent StreamingASRClient::rejectDictionaryEcho() {
    m_lastServerError = StreamingASREvent::Error{QStringLiteral("dictionary_sentinel"),
                                                 QStringLiteral("No speech detected.")};
    m_completedFinalSegments.clear();
    m_completedWholeResult.reset();
    m_completedRefineResult.reset();
    finishBackgroundRefinement(BackgroundRefinementOutcome::unavailable(), std::nullopt);
    return StreamingASREvent::error(QStringLiteral("dictionary_sentinel"),
                                    QStringLiteral("No speech detected."));
}

void StreamingASRClient::bindEarlyRawRequest(const QJsonObject& payload) {
    m_earlyRawRequestIntent.reset();
    m_earlyRawAcknowledged = false;
    if (!StreamingServerMessage::listContains(payload.value(QStringLiteral("capabilities")),
                                              QStringLiteral("early_raw_v1")))
        return;
    const QJsonValue refineValue = payload.value(QStringLiteral("refine"));
    if (!refineValue.isObject())
        return;
    QJsonObject refine = refineValue.toObject();
    const QJsonValue kind = refine.value(QStringLiteral("kind"));
    const QJsonValue mode = refine.value(QStringLiteral("mode"));
    if (!kind.isString() || kind.toString() != QLatin1String("dictation"))
        return;
    if (!mode.isString() || mode.toString() != QLatin1String("direct"))
        return;
    if (refine.contains(QStringLiteral("translation_language")))
        return;
    if (const QJsonValue selected = refine.value(QStringLiteral("selected_text"));
        selected.isString() && !selected.toString().isEmpty())
        return;
    if (!refine.contains(QStringLiteral("language_variant_preferences")))
        refine.insert(QStringLiteral("language_variant_preferences"), QJsonObject());
    try {
        m_earlyRawRequestIntent = StreamingTranscriptionResult::Intent::fromJson(refine);
    } catch (const CommonKit::Error&) {
        m_earlyRawRequestIntent.reset();
    }
}

} // namespace TessimarCore
