#include "FailureOf.h"
#include "PendingAudioMessage.h"
#include "StreamingLog.h"

#include <CommonKit/LogKit.h>
#include <OggOpus/OGGOpusStreamEncoder.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/Streaming/StreamingASRClient.h>
#include <TessimarCore/Services/Streaming/StreamingConfigUpdateBarrier.h>
#include <TessimarCore/Services/Streaming/StreamingWebSocket.h>

#include <QPointer>

#include <vector>

namespace TessimarCore {

using CommonKit::CancellationToken;
using CommonKit::CancelledError;
using CommonKit::logError;
using CommonKit::logInfo;

namespace {

const QString commitMessage = QStringLiteral(R"({"type":"audio.commit"})");

} // namespace

std::optional<QByteArray> StreamingASRClient::encodeAudioFrame(const QByteArray& pcmChunk,
                                                               StreamingAudioFormat format,
                                                               OggOpus::OGGOpusStreamEncoder* encoder) {
    if (format == StreamingAudioFormat::pcm) {
        if (pcmChunk.isEmpty())
            return std::nullopt;
        return pcmChunk;
    }
    const std::vector<float> samples = AudioRecorder::pcmInt16ToFloat32(pcmChunk);
    QByteArray pages = encoder->encode(samples);
    if (pages.isEmpty())
        return std::nullopt;
    return pages;
}

QCoro::Task<> StreamingASRClient::sendAudioMessage(PendingAudioMessage message,
                                                   std::shared_ptr<StreamingWebSocket> socket,
                                                   CancellationToken token) {
    const QPointer<StreamingASRClient> alive(this);
    qint64 wireBytes = 0;
    if (m_serverSupportsBinaryAudio) {
        wireBytes = message.data.size();
        co_await socket->sendBinary(message.data, token);
    } else {
        // Assembled by hand: the type first, no spaces.
        const QByteArray text = QByteArrayLiteral(R"({"type":"audio.append","audio":")") +
                                message.data.toBase64() + QByteArrayLiteral(R"("})");
        wireBytes = text.size();
        co_await socket->sendText(QString::fromLatin1(text), token);
    }
    if (!alive || !m_webSocketTask || m_webSocketTask != socket || token.isCancelled())
        throw CancelledError();
    recordSentAudioMessage(message.pcmBytes, message.encodedOggBytes, wireBytes);
}

void StreamingASRClient::reportFailedSend(const std::exception_ptr& failure, const QString& logPrefix,
                                          const QString& failureSource) {
    const QString description = CommonKit::describeError(failure);
    logError(logPrefix + description, streamingLogCategory());
    emitTransportError(QStringLiteral("ws_send_failed"), description, failureSource);
}

void StreamingASRClient::recordSentAudioMessage(qint64 pcmBytes, qint64 encodedOggBytes, qint64 wireBytes) {
    if (pcmBytes > 0) {
        ++m_totalChunksSent;
        m_totalPCMBytesSent += pcmBytes;
    }
    m_totalEncodedOggBytesSent += encodedOggBytes;
    m_totalWireBytesSent += wireBytes;
}

void StreamingASRClient::recordCommitSent(const QUuid& connectionID, qint64 wireBytes) {
    if (connectionID != m_connectionID)
        return;
    m_commitTime = QDateTime::currentDateTimeUtc();
    m_commitInstant = m_timing.monotonicNow();
    m_totalWireBytesSent += wireBytes;
}

void StreamingASRClient::publishFinalizationFailure(const QString& description, const QUuid& connectionID,
                                                    const CancellationToken& token) {
    if (connectionID != m_connectionID || token.isCancelled())
        return;
    logError(QStringLiteral("Failed to finalize OGG stream: ") + description, streamingLogCategory());
    yieldEvent(StreamingASREvent::error(QStringLiteral("ogg_finalize_failed"), description));
}

QCoro::Task<bool> StreamingASRClient::flushQueuedAudio(std::vector<PendingAudioMessage> queue,
                                                       std::shared_ptr<StreamingWebSocket> socket,
                                                       CancellationToken token) {
    const QPointer<StreamingASRClient> alive(this);
    for (const PendingAudioMessage& queued : queue) {
        const std::exception_ptr failure =
            (co_await failureOf(sendAudioMessage(queued, socket, token))).error;
        if (!alive)
            co_return false;
        if (failure) {
            if (!token.isCancelled())
                reportFailedSend(failure, QStringLiteral("Failed to flush queued message: "),
                                 QStringLiteral("send_queued_audio"));
            co_return false;
        }
    }
    co_return true;
}

QCoro::Task<> StreamingASRClient::sendLoop(AudioChunks audioChunks, QUuid connectionID,
                                           CancellationToken token) {
    const QPointer<StreamingASRClient> alive(this);
    if (connectionID != m_connectionID || token.isCancelled() || !m_webSocketTask)
        co_return;
    const std::shared_ptr<StreamingWebSocket> socket = m_webSocketTask;
    const std::shared_ptr<StreamingConfigUpdateBarrier> barrier = m_configUpdates;
    const StreamingAudioFormat format = m_audioFormat;

    std::unique_ptr<OggOpus::OGGOpusStreamEncoder> encoder;
    std::vector<PendingAudioMessage> queue;
    if (format == StreamingAudioFormat::pcm) {
        logInfo(QStringLiteral("PCM audio session — OGG/Opus encoder bypassed"), streamingLogCategory());
    } else {
        try {
            encoder =
                std::make_unique<OggOpus::OGGOpusStreamEncoder>(16000.0, OggOpus::OGGOpusConfig::speech);
        } catch (const std::exception& error) {
            const QString description = CommonKit::describeError(error);
            logError(QStringLiteral("Failed to create OGG stream encoder: ") + description,
                     streamingLogCategory());
            yieldEvent(StreamingASREvent::error(QStringLiteral("encoder_init_failed"), description));
            co_return;
        }
        const QByteArray header = encoder->header();
        queue.push_back(PendingAudioMessage{header, 0, header.size()});
    }

    // On the monotonic clock: a change of the wall clock neither fires it early nor stretches it.
    const auto readinessDeadline = m_timing.monotonicNow() + m_timing.sessionReadyTimeout;
    while (true) {
        std::optional<QByteArray> chunk;
        try {
            chunk = co_await audioChunks->next(token);
        } catch (...) {
            // Cancelled, or the capture ended with an error: no more audio either way.
        }
        if (!alive)
            co_return;
        if (!chunk || token.isCancelled() || m_handshakeFailed || m_connectionDead)
            break;

        std::optional<QByteArray> encoded;
        try {
            encoded = encodeAudioFrame(*chunk, format, encoder.get());
        } catch (const std::exception& error) {
            logError(QStringLiteral("Audio frame encode failed, skipping chunk: ") +
                         CommonKit::describeError(error),
                     streamingLogCategory());
            continue;
        }
        if (!encoded)
            continue;
        PendingAudioMessage message{*encoded, chunk->size(),
                                    format == StreamingAudioFormat::pcm ? 0 : qint64(encoded->size())};

        if (!m_isSessionReady) {
            if (m_timing.monotonicNow() >= readinessDeadline) {
                logError(
                    QStringLiteral("Timed out waiting for session.ready (10s), dropping %1 queued messages")
                        .arg(queue.size()),
                    streamingLogCategory());
                emitTransportError(QStringLiteral("session_ready_timeout"),
                                   QStringLiteral("Timed out waiting for session.ready"),
                                   QStringLiteral("session_ready_timeout"));
                co_return;
            }
            queue.push_back(std::move(message));
            continue;
        }

        if (!queue.empty()) {
            const bool flushed = co_await flushQueuedAudio(queue, socket, token);
            if (!alive || !flushed)
                co_return;
            logInfo(QStringLiteral("Flushed %1 queued messages (session became ready during recording)")
                        .arg(queue.size()),
                    streamingLogCategory());
            queue.clear();
        }

        const std::exception_ptr failure =
            (co_await failureOf(sendAudioMessage(message, socket, token))).error;
        if (!alive)
            co_return;
        if (failure) {
            if (!token.isCancelled())
                reportFailedSend(failure, QStringLiteral("Failed to send audio chunk: "),
                                 QStringLiteral("send_audio"));
            break;
        }
    }

    if (m_connectionDead)
        co_return;

    if (!queue.empty()) {
        const auto deadline = m_timing.monotonicNow() + m_timing.sessionReadyTimeout;
        while (!m_isSessionReady && !m_handshakeFailed && !m_connectionDead && !token.isCancelled()) {
            if (m_timing.monotonicNow() >= deadline) {
                logError(QStringLiteral("Timed out waiting for session.ready (10s), %1 messages queued")
                             .arg(queue.size()),
                         streamingLogCategory());
                emitTransportError(QStringLiteral("session_ready_timeout"),
                                   QStringLiteral("Timed out waiting for session.ready"),
                                   QStringLiteral("session_ready_timeout"));
                co_return;
            }
            try {
                co_await continuousSleep(m_timing.sessionReadyPoll, token);
            } catch (const CancelledError&) {
            }
            if (!alive)
                co_return;
        }
        if (token.isCancelled() || m_handshakeFailed || m_connectionDead)
            co_return;
        const bool flushed = co_await flushQueuedAudio(queue, socket, token);
        if (!alive || !flushed)
            co_return;
        logInfo(QStringLiteral("Flushed %1 queued messages after stream ended").arg(queue.size()),
                streamingLogCategory());
        queue.clear();
    }

    if (token.isCancelled())
        co_return;

    if (encoder) {
        QByteArray tail;
        try {
            tail = encoder->finalize();
        } catch (const std::exception& error) {
            publishFinalizationFailure(CommonKit::describeError(error), connectionID, token);
            co_return;
        }
        if (!tail.isEmpty()) {
            const PendingAudioMessage endOfStream{tail, 0, tail.size()};
            const std::exception_ptr failure =
                (co_await failureOf(sendAudioMessage(endOfStream, socket, token))).error;
            if (!alive)
                co_return;
            if (failure) {
                publishFinalizationFailure(CommonKit::describeError(failure), connectionID, token);
                co_return;
            }
            CommonKit::logDebug(QStringLiteral("Sent OGG EOS (%1 bytes)").arg(tail.size()),
                                streamingLogCategory());
        }
    }

    if (barrier) {
        bool failed = false;
        try {
            co_await barrier->sealAndWait();
        } catch (...) {
            failed = true;
        }
        if (!alive)
            co_return;
        if (failed) {
            // An invalidated barrier means this attempt is being wound down (cancelled or superseded):
            // nothing failed, and nothing more goes out on its socket.
            if (connectionID == m_connectionID && m_webSocketTask == socket && !token.isCancelled() &&
                !barrier->isInvalidated())
                emitTransportError(QStringLiteral("ws_send_failed"),
                                   QStringLiteral("Configuration update did not complete"),
                                   QStringLiteral("send_config_update"));
            co_return;
        }
    }

    if (connectionID != m_connectionID || !m_webSocketTask || m_webSocketTask != socket ||
        token.isCancelled())
        co_return;
    const std::exception_ptr failure =
        (co_await failureOf(sendControlFrame(commitMessage, socket, token))).error;
    if (!alive)
        co_return;
    if (failure) {
        if (!token.isCancelled())
            reportFailedSend(failure, QStringLiteral("Failed to send audio.commit: "),
                             QStringLiteral("send_commit"));
        co_return;
    }
    if (!m_webSocketTask || m_webSocketTask != socket || token.isCancelled())
        co_return;
    recordCommitSent(connectionID, commitMessage.toUtf8().size());
    logInfo(QStringLiteral(
                "Sent audio.commit (chunks=%1, pcmBytes=%2, oggBytes=%3, wireBytes=%4, audioFormat=%5)")
                .arg(QString::number(m_totalChunksSent), QString::number(m_totalPCMBytesSent),
                     QString::number(m_totalEncodedOggBytesSent), QString::number(m_totalWireBytesSent),
                     format.rawValue()),
            streamingLogCategory());
}

} // namespace TessimarCore
