#pragma once

#include <CommonKit/AsyncChannel.h>
#include <CommonKit/CancellationToken.h>
#include <CommonKit/TaskLauncher.h>
#include <TessimarCore/Errors/StreamingASRError.h>
#include <TessimarCore/Models/BackgroundRefinementOutcome.h>
#include <TessimarCore/Models/StreamingAudioFormat.h>
#include <TessimarCore/Models/StreamingRefineResult.h>
#include <TessimarCore/Services/Streaming/StreamingASRCompletionSnapshot.h>
#include <TessimarCore/Services/Streaming/StreamingASREvent.h>
#include <TessimarCore/Services/Streaming/StreamingASRMetrics.h>
#include <TessimarCore/Services/Streaming/StreamingRefineConfig.h>
#include <TessimarCore/Services/Streaming/StreamingResponseDetailResolver.h>
#include <TessimarCore/Services/Streaming/StreamingServerMessage.h>
#include <TessimarCore/Services/Streaming/StreamingTranscriptionResult.h>
#include <TessimarCore/Services/Transcription/ContinuousSleep.h>
#include <TessimarCore/Services/Transcription/TranscriptionStreamingClient.h>

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace OggOpus {
class OGGOpusStreamEncoder;
}

namespace TessimarCore {

class StreamingConfigUpdateBarrier;
class StreamingWebSocket;
struct PendingAudioMessage;

// The client of the streaming speech service for one dictation attempt at a time: one authenticated
// WebSocket, the session negotiation, the captured audio (Ogg/Opus pages or raw PCM, held back until the
// service is ready), the commit, mid-session refine changes, and one ordered stream of events for its
// caller. Every connect (and cancel) starts a new connection generation; the receive, keep-alive and
// send loops carry the generation that started them and stop, touching nothing, once a newer one began.
// A broken connection reaches the caller as one error event. Lives on the main thread; its loops hold it
// weakly and end when it is destroyed.
class StreamingASRClient final : public QObject, public TranscriptionStreamingClient {
    Q_OBJECT

public:
    using TokenProvider = TranscriptionStreamingClient::TokenProvider;
    using AudioChunks = TranscriptionStreamingClient::AudioChunks;
    using EventStream = TranscriptionStreamingClient::EventStream;
    using OutcomeStream = TranscriptionStreamingClient::OutcomeStream;

    // The waits of the protocol; tests shorten them. The ping waits and the hand-off deadline run on the
    // clock that keeps counting while the computer sleeps (continuousSleep); the readiness deadlines are
    // measured on `monotonicNow`.
    struct Timing {
        std::chrono::milliseconds pingInterval{2000};
        std::chrono::milliseconds pongWait{3000};
        std::chrono::milliseconds sessionReadyTimeout{10000};
        std::chrono::milliseconds sessionReadyPoll{10};
        std::chrono::milliseconds backgroundRefinementDeadline{45000};
        // Bounds the WebSocket's opening handshake, which Qt leaves unbounded: the streaming session's
        // request time-out.
        std::chrono::milliseconds openingHandshakeTimeout{15000};
        std::function<std::chrono::nanoseconds()> monotonicNow = continuousClockNow;
    };

    // Without a resolver no response detail is ever requested.
    explicit StreamingASRClient(std::shared_ptr<StreamingResponseDetailResolver> resolver,
                                QObject* parent = nullptr);
    StreamingASRClient(std::shared_ptr<StreamingResponseDetailResolver> resolver, Timing timing,
                       QObject* parent = nullptr);
    // Ends the loops, the event stream and a pending hand-off, and closes the socket with 1001.
    ~StreamingASRClient() override;

    // Cancels whatever the client held, asks for the bearer token and the response detail, then starts
    // the socket and the receive and keep-alive loops; returns without waiting for the socket to open.
    // Throws StreamingASRError (notConfigured, connectionFailed for a failed token) or
    // CommonKit::CancelledError when cancelled, superseded or `token` fired while it waited.
    QCoro::Task<> connect(QUrl baseURL, std::optional<QString> model, int protocolVersion,
                          std::optional<StreamingAudioFormat> audioFormat, TokenProvider tokenProvider,
                          CommonKit::CancellationToken token = {}) override;
    // Keeps the session inputs, opens the session and starts the send loop over `audioChunks`; returns the
    // event stream of this connection (a stored pre-connection error is its one event). Never fails.
    QCoro::Task<EventStream> startStreaming(std::optional<QStringList> hotwords,
                                            std::optional<StreamingRefineConfig> refineConfig,
                                            std::optional<QStringList> preferredLanguages,
                                            AudioChunks audioChunks,
                                            std::shared_ptr<StreamingConfigUpdateBarrier> configUpdates = {},
                                            CommonKit::CancellationToken token = {}) override;
    // connect, then startStreaming; a failed connect makes no stream.
    QCoro::Task<EventStream> start(QUrl baseURL, std::optional<QString> model, int protocolVersion,
                                   std::optional<QStringList> hotwords,
                                   std::optional<StreamingRefineConfig> refineConfig,
                                   std::optional<QStringList> preferredLanguages, TokenProvider tokenProvider,
                                   AudioChunks audioChunks, CommonKit::CancellationToken token = {});
    // Ends the current connection generation. Safe at any time, any number of times.
    void cancel() override;

    // A complete "config.update"; meant to run as an update of the same barrier. Throws
    // CommonKit::CancelledError unless `owner` is the client's current barrier (and after the send still
    // is, on the same connection), the send error as it came.
    QCoro::Task<> updateRefineConfiguration(std::optional<StreamingRefineConfig> config,
                                            std::shared_ptr<StreamingConfigUpdateBarrier> owner,
                                            CommonKit::CancellationToken token = {}) override;
    // Sends the translation-only "config.update" from a task of its own (protocol 2, with a refine
    // configuration); always withdraws the early-raw request.
    void updateTranslationLanguage(std::optional<QString> language);
    // Drops an "edit" refine configuration; sends nothing.
    void disableSelectedEditRefine() override;
    // Ends the event stream and hands the rest of an early-raw session over to a stream that yields one
    // outcome; null when the hand-off is not possible.
    OutcomeStream detachBackgroundRefinement(const QString& expectedSessionID) override;

    StreamingASRMetrics metrics() const override;
    StreamingASRCompletionSnapshot completionSnapshot() const override;

    StreamingAudioFormat audioFormat() const { return m_audioFormat; }
    std::optional<QDateTime> connectionStartTime() const { return m_connectionStartTime; }
    std::optional<QDateTime> sessionReadyTime() const { return m_sessionReadyTime; }
    std::optional<QDateTime> firstPartialTime() const { return m_firstPartialTime; }
    std::optional<QDateTime> commitTime() const override { return m_commitTime; }
    // When the commit was sent, on Timing::monotonicNow: what the stop's deadlines measure from.
    std::optional<std::chrono::nanoseconds> commitInstant() const override { return m_commitInstant; }
    std::optional<QDateTime> finalResultTime() const { return m_finalResultTime; }
    std::optional<QDateTime> refineCompletedTime() const { return m_refineCompletedTime; }
    qint64 totalChunksSent() const { return m_totalChunksSent; }
    qint64 totalPCMBytesSent() const { return m_totalPCMBytesSent; }
    qint64 totalEncodedOggBytesSent() const { return m_totalEncodedOggBytesSent; }
    qint64 totalWireBytesSent() const { return m_totalWireBytesSent; }
    std::optional<QString> sessionId() const { return m_sessionId; }

    // The socket address: "https" as "wss", "http" as "ws" (exact, case-sensitive), "asr/stream" added
    // to the path, the query replaced by "model" (when given and not empty) and "v" (above version 1).
    // Throws StreamingASRError::notConfigured for an address that is not valid.
    static QUrl buildWebSocketURL(const QUrl& baseURL, const std::optional<QString>& model,
                                  int protocolVersion);
    static QJsonObject buildSessionCreatePayload(
        const std::optional<QStringList>& hotwords, const std::optional<StreamingRefineConfig>& refineConfig,
        bool selectedEditRefineDisabled,
        std::optional<StreamingResponseDetailResolver::Detail> responseDetail,
        const std::optional<QStringList>& preferredLanguages, StreamingAudioFormat audioFormat);
    // {"context": <compact JSON text of the hotwords and the prompt text>}; nothing without a real word.
    static std::optional<QJsonObject> buildCorpus(const std::optional<QStringList>& hotwords);
    static QJsonObject buildConfigUpdatePayload(const std::optional<StreamingRefineConfig>& config);
    // The bytes of one audio message: PCM unchanged, or the Ogg pages the chunk completes. Nothing for an
    // empty result. Throws the encoder's OGGOpusError.
    static std::optional<QByteArray> encodeAudioFrame(const QByteArray& pcmChunk, StreamingAudioFormat format,
                                                      OggOpus::OGGOpusStreamEncoder* encoder);
    // The error's case name, with the code for a server error: what the log lines carry.
    static QString errorIdentifier(const StreamingASRError& error);
    static bool errorIndicatesInvalidResponseDetail(const QString& code, const QString& message);
    // Milliseconds from `from` to `now` as "%.0fms"; "n/a" without a date.
    static QString formattedDuration(const std::optional<QDateTime>& from,
                                     const QDateTime& now = QDateTime::currentDateTimeUtc());

private:
    struct BackgroundRefinement {
        QUuid id;
        CommonKit::AsyncChannel<BackgroundRefinementOutcome>::Sender continuation;
    };

    // Receive side.
    QCoro::Task<> receiveLoop(QUuid connectionID, CommonKit::CancellationToken token);
    void finishReceiving(const QUuid& connectionID);
    QCoro::Task<std::optional<StreamingASREvent>> parseServerEvent(StreamingServerMessage message,
                                                                   std::optional<QUuid> connectionID);
    std::optional<StreamingASREvent> handleSessionReady(const StreamingServerMessage& message);
    std::optional<StreamingASREvent> handleFinal(const StreamingServerMessage& message);
    std::optional<StreamingASREvent> handleTranscriptionCompleted(const StreamingServerMessage& message);
    std::optional<StreamingASREvent> handleRefineCompleted(const StreamingServerMessage& message);
    StreamingASREvent rejectDictionaryEcho();
    bool isDictionaryEcho(const QString& transcript) const;
    void bindEarlyRawRequest(const QJsonObject& payload);

    // Keep-alive and transport failures.
    QCoro::Task<> pingLoop(QUuid connectionID, CommonKit::CancellationToken token);
    std::optional<StreamingASREvent> closeErrorEvent(const StreamingWebSocket& socket) const;
    void emitTransportError(const QString& code, const QString& message, const QString& failureSource,
                            std::optional<int> closeCode = std::nullopt,
                            const std::optional<QString>& closeReason = std::nullopt);
    void recordPreconnectErrorIfNeeded(const StreamingASREvent& event);
    void yieldEvent(const StreamingASREvent& event);

    // Session messages.
    QCoro::Task<> sendSessionCreate(CommonKit::CancellationToken token);
    QCoro::Task<> sendSessionUpdate(CommonKit::CancellationToken token);
    QCoro::Task<> sendOpeningMessage(bool create, CommonKit::CancellationToken token);
    QCoro::Task<> sendConfigUpdate();
    QCoro::Task<> sendControlFrame(QString text, std::shared_ptr<StreamingWebSocket> socket,
                                   CommonKit::CancellationToken token = {});
    std::optional<StreamingRefineConfig> effectiveRefineConfig() const;
    void finishBackgroundRefinement(const BackgroundRefinementOutcome& outcome, std::optional<QUuid> id);

    // Send side.
    QCoro::Task<> sendLoop(AudioChunks audioChunks, QUuid connectionID, CommonKit::CancellationToken token);
    QCoro::Task<> sendAudioMessage(PendingAudioMessage message, std::shared_ptr<StreamingWebSocket> socket,
                                   CommonKit::CancellationToken token);
    // Sends queued messages in order; false when one failed (reported unless cancelled) or the client went.
    QCoro::Task<bool> flushQueuedAudio(std::vector<PendingAudioMessage> queue,
                                       std::shared_ptr<StreamingWebSocket> socket,
                                       CommonKit::CancellationToken token);
    // Logs a send that failed and reports it as "ws_send_failed" from `failureSource`.
    void reportFailedSend(const std::exception_ptr& failure, const QString& logPrefix,
                          const QString& failureSource);
    // The connection's flags and results that connect and cancel both reset.
    void resetSessionState();
    void recordSentAudioMessage(qint64 pcmBytes, qint64 encodedOggBytes, qint64 wireBytes);
    void recordCommitSent(const QUuid& connectionID, qint64 wireBytes);
    void publishFinalizationFailure(const QString& description, const QUuid& connectionID,
                                    const CommonKit::CancellationToken& token);

    const std::shared_ptr<StreamingResponseDetailResolver> m_responseDetailCapabilityResolver;
    const Timing m_timing;

    std::shared_ptr<StreamingWebSocket> m_webSocketTask;
    std::optional<CommonKit::AsyncChannel<StreamingASREvent>::Sender> m_eventContinuation;
    CommonKit::TaskHandle m_sendTask;
    CommonKit::TaskHandle m_receiveTask;
    CommonKit::TaskHandle m_pingTask;
    QUuid m_connectionID = QUuid::createUuid();
    std::optional<StreamingTranscriptionResult> m_completedWholeResult;
    std::optional<StreamingTranscriptionResult::Intent> m_earlyRawRequestIntent;
    bool m_earlyRawAcknowledged = false;
    bool m_receiveLoopEnded = false;
    std::optional<BackgroundRefinement> m_backgroundRefinement;
    CommonKit::TaskHandle m_backgroundDeadlineTask;
    std::optional<QUrl> m_responseDetailCapabilityURL;
    std::optional<StreamingResponseDetailResolver::Detail> m_sessionResponseDetail;
    bool m_responseDetailRequested = false;
    int m_protocolVersion = 1;
    std::optional<StreamingRefineConfig> m_refineConfig;
    std::shared_ptr<StreamingConfigUpdateBarrier> m_configUpdates;
    bool m_selectedEditRefineDisabled = false;
    std::optional<QString> m_pendingTranslationLanguage;
    bool m_hasTranslationLanguageUpdate = false;
    std::optional<QStringList> m_hotwords;
    std::optional<QStringList> m_preferredLanguages;
    bool m_isSessionReady = false;
    bool m_serverSupportsBinaryAudio = false;
    StreamingAudioFormat m_audioFormat = StreamingAudioFormat::oggOpus;
    bool m_handshakeFailed = false;
    bool m_hasReceivedFinished = false;
    QStringList m_completedFinalSegments;
    std::optional<StreamingRefineResult> m_completedRefineResult;
    bool m_hotwordsReady = false;
    bool m_didReceiveSessionCreated = false;
    bool m_didSendSessionUpdate = false;
    bool m_didStartStreaming = false;
    std::optional<StreamingASREvent> m_preconnectError;
    std::optional<StreamingASREvent::Error> m_lastServerError;
    bool m_connectionDead = false;
    bool m_lastPongReceived = false;
    std::optional<QDateTime> m_connectionStartTime;
    std::optional<QDateTime> m_streamingStartTime;
    std::optional<QDateTime> m_sessionReadyTime;
    std::optional<QDateTime> m_firstPartialTime;
    std::optional<QDateTime> m_commitTime;
    std::optional<std::chrono::nanoseconds> m_commitInstant;
    std::optional<QDateTime> m_finalResultTime;
    std::optional<QDateTime> m_refineCompletedTime;
    qint64 m_totalChunksSent = 0;
    qint64 m_totalPCMBytesSent = 0;
    qint64 m_totalEncodedOggBytesSent = 0;
    qint64 m_totalWireBytesSent = 0;
    std::optional<QString> m_sessionId;
};

} // namespace TessimarCore
