#include "StreamingLog.h"

#include <CommonKit/LogKit.h>
#include <TessimarCore/Services/Streaming/StreamingASRClient.h>
#include <TessimarCore/Services/Streaming/StreamingWebSocket.h>

#include <QPointer>
#include <QStringDecoder>

namespace TessimarCore {

using CommonKit::CancellationToken;

QCoro::Task<> StreamingASRClient::pingLoop(QUuid connectionID, CancellationToken token) {
    const QPointer<StreamingASRClient> alive(this);
    if (connectionID != m_connectionID || !m_webSocketTask)
        co_return;
    const std::shared_ptr<StreamingWebSocket> socket = m_webSocketTask;

    while (!token.isCancelled() && !m_connectionDead && !m_hasReceivedFinished) {
        try {
            co_await continuousSleep(m_timing.pingInterval, token);
        } catch (const CommonKit::CancelledError&) {
        }
        if (!alive)
            co_return;
        if (connectionID != m_connectionID || token.isCancelled() || m_connectionDead ||
            m_hasReceivedFinished)
            co_return;

        m_lastPongReceived = false;
        socket->sendPing(
            [client = QPointer<StreamingASRClient>(this), connectionID](std::optional<QString> error) {
                // A failed ping counts as a missing pong.
                if (error || !client)
                    return;
                CommonKit::launch(client, [client, connectionID](CancellationToken) -> QCoro::Task<> {
                    if (client && client->m_connectionID == connectionID)
                        client->m_lastPongReceived = true;
                    co_return;
                });
            });

        // A fixed wait: an early pong does not shorten it.
        try {
            co_await continuousSleep(m_timing.pongWait, token);
        } catch (const CommonKit::CancelledError&) {
        }
        if (!alive)
            co_return;
        if (connectionID != m_connectionID || token.isCancelled() || m_hasReceivedFinished)
            co_return;
        if (!m_lastPongReceived) {
            const double seconds = double(m_timing.pongWait.count()) / 1000.0;
            CommonKit::logWarning(
                QStringLiteral("Ping timeout (%1s) — connection dead").arg(seconds, 0, 'f', 1),
                streamingLogCategory());
            m_connectionDead = true;
            emitTransportError(QStringLiteral("ws_ping_timeout"),
                               QStringLiteral("Ping timeout — connection unresponsive"),
                               QStringLiteral("ping_timeout"));
            co_return;
        }
    }
}

std::optional<StreamingASREvent> StreamingASRClient::closeErrorEvent(const StreamingWebSocket& socket) const {
    const int code = socket.closeCode();
    if (code == 0)
        return std::nullopt;
    std::optional<QString> reason;
    if (const auto bytes = socket.closeReason()) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = QString(decoder(*bytes)).trimmed();
        if (!decoder.hasError() && !text.isEmpty())
            reason = text;
    }
    const auto withReason = [&reason](const QString& fallback) { return reason.value_or(fallback); };
    switch (code) {
    case 4001: {
        const QString message = withReason(QStringLiteral("Authentication failed"));
        return StreamingASREvent::error(message == QLatin1String("Missing Authorization header")
                                            ? QStringLiteral("missing_authorization")
                                            : QStringLiteral("auth_failed"),
                                        message);
    }
    case 4002:
        return StreamingASREvent::error(QStringLiteral("vendor_connect_failed"),
                                        withReason(QStringLiteral("Vendor connection failed")));
    case 4003:
        return StreamingASREvent::error(QStringLiteral("handshake_failed"),
                                        withReason(QStringLiteral("Streaming handshake failed")));
    case 4004:
        return StreamingASREvent::error(QStringLiteral("model_not_found"),
                                        withReason(QStringLiteral("Model not found")));
    case 4029:
        return StreamingASREvent::error(QStringLiteral("rate_limited"),
                                        withReason(QStringLiteral("Rate limited")));
    default:
        return StreamingASREvent::error(
            QStringLiteral("ws_close_%1").arg(code),
            withReason(QStringLiteral("WebSocket closed with code %1").arg(code)));
    }
}

void StreamingASRClient::emitTransportError(const QString& code, const QString& message,
                                            const QString& failureSource, std::optional<int> closeCode,
                                            const std::optional<QString>& closeReason) {
    const QString phase =
        m_didStartStreaming ? QStringLiteral("active_streaming") : QStringLiteral("preconnect");
    const QString mapped = errorIdentifier(StreamingASRError::fatalStreamingEventError(code, message));
    QString line = QStringLiteral("Streaming transport failure: phase=") + phase +
                   QStringLiteral(" failure_source=") + failureSource + QStringLiteral(" event_code=") +
                   code + QStringLiteral(" mapped_error=") + mapped;
    if (closeCode)
        line += QStringLiteral(" close_code=") + QString::number(*closeCode);
    if (closeReason && !closeReason->isEmpty())
        line += QStringLiteral(" has_close_reason=true");
    CommonKit::logWarning(line, streamingLogCategory());

    if (m_backgroundRefinement) {
        finishBackgroundRefinement(BackgroundRefinementOutcome::unavailable(), std::nullopt);
        return;
    }
    const StreamingASREvent event = StreamingASREvent::error(code, message);
    if (m_didStartStreaming)
        yieldEvent(event);
    else
        recordPreconnectErrorIfNeeded(event);
}

void StreamingASRClient::recordPreconnectErrorIfNeeded(const StreamingASREvent& event) {
    if (!m_didStartStreaming && !m_preconnectError && event.is<StreamingASREvent::Error>())
        m_preconnectError = event;
}

void StreamingASRClient::yieldEvent(const StreamingASREvent& event) {
    if (m_eventContinuation)
        m_eventContinuation->send(event);
}

} // namespace TessimarCore
