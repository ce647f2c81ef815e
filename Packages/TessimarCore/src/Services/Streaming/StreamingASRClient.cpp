#include "StreamingLog.h"

#include <CommonKit/LogKit.h>
#include <CommonKit/URLError.h>
#include <TessimarCore/Models/StreamingASROption.h>
#include <TessimarCore/Services/Streaming/StreamingASRClient.h>
#include <TessimarCore/Services/Streaming/StreamingConfigUpdateBarrier.h>
#include <TessimarCore/Services/Streaming/StreamingWebSocket.h>

#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>

namespace TessimarCore {

using CommonKit::CancellationToken;
using CommonKit::CancelledError;

namespace {

bool isCancellation(const std::exception& error) {
    if (dynamic_cast<const CancelledError*>(&error))
        return true;
    const auto* urlError = dynamic_cast<const CommonKit::URLError*>(&error);
    return urlError && urlError->isCancelled();
}

std::optional<double> secondsBetween(const std::optional<QDateTime>& later,
                                     const std::optional<QDateTime>& earlier) {
    if (!later)
        return std::nullopt;
    return double(earlier.value_or(*later).msecsTo(*later)) / 1000.0;
}

} // namespace

StreamingASRClient::StreamingASRClient(std::shared_ptr<StreamingResponseDetailResolver> resolver,
                                       QObject* parent)
    : StreamingASRClient(std::move(resolver), Timing{}, parent) {}

StreamingASRClient::StreamingASRClient(std::shared_ptr<StreamingResponseDetailResolver> resolver,
                                       Timing timing, QObject* parent)
    : QObject(parent)
    , m_responseDetailCapabilityResolver(std::move(resolver))
    , m_timing(std::move(timing)) {}

StreamingASRClient::~StreamingASRClient() {
    m_backgroundDeadlineTask.cancel();
    if (m_backgroundRefinement)
        m_backgroundRefinement->continuation.finish();
    m_sendTask.cancel();
    m_receiveTask.cancel();
    m_pingTask.cancel();
    if (m_eventContinuation)
        m_eventContinuation->finish();
    // A client that goes away says so to the service instead of leaving the socket to time out.
    if (m_webSocketTask)
        m_webSocketTask->cancel(QWebSocketProtocol::CloseCodeGoingAway);
}

QCoro::Task<> StreamingASRClient::connect(QUrl baseURL, std::optional<QString> model, int protocolVersion,
                                          std::optional<StreamingAudioFormat> audioFormat,
                                          TokenProvider tokenProvider, CancellationToken token) {
    const QPointer<StreamingASRClient> alive(this);
    cancel();
    const QUuid attempt = m_connectionID;
    m_protocolVersion = protocolVersion;
    m_audioFormat = audioFormat.value_or(StreamingASROption::streamingAudioFormat(model));
    const QUrl url = buildWebSocketURL(baseURL, model, protocolVersion);

    QString bearer;
    std::exception_ptr tokenFailure;
    try {
        bearer = co_await tokenProvider();
    } catch (const std::exception& error) {
        if (isCancellation(error))
            throw CancelledError();
        tokenFailure = std::current_exception();
    }
    if (tokenFailure)
        throw StreamingASRError::connectionFailed(QStringLiteral("Failed to get auth token: ") +
                                                  CommonKit::describeError(tokenFailure));
    if (!alive || token.isCancelled() || m_connectionID != attempt)
        throw CancelledError();

    const auto resolver = m_responseDetailCapabilityResolver;
    std::optional<QUrl> capabilityURL;
    std::optional<StreamingResponseDetailResolver::Detail> detail;
    if (resolver) {
        capabilityURL = resolver->capabilityURL(url);
        detail = co_await resolver->negotiatedResponseDetail(capabilityURL, bearer);
    }
    if (!alive || token.isCancelled() || m_connectionID != attempt)
        throw CancelledError();

    QNetworkRequest request(url);
    request.setRawHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + bearer.toUtf8());

    resetSessionState();
    m_selectedEditRefineDisabled = false;
    m_receiveLoopEnded = false;
    m_responseDetailCapabilityURL = capabilityURL;
    m_sessionResponseDetail = detail;
    m_responseDetailRequested = detail.has_value();
    m_connectionStartTime = QDateTime::currentDateTimeUtc();
    m_sessionReadyTime.reset();
    m_firstPartialTime.reset();
    m_commitTime.reset();
    m_commitInstant.reset();
    m_finalResultTime.reset();
    m_refineCompletedTime.reset();
    m_totalChunksSent = 0;
    m_totalPCMBytesSent = 0;
    m_totalEncodedOggBytesSent = 0;
    m_totalWireBytesSent = 0;
    m_sessionId.reset();

    m_webSocketTask = std::make_shared<StreamingWebSocket>(request, m_timing.openingHandshakeTimeout);
    m_webSocketTask->start();

    const QString host = url.host().isEmpty() ? QStringLiteral("unknown") : url.host();
    const QString modelName = model && !model->isEmpty() ? *model : QStringLiteral("backend-default");
    CommonKit::logInfo(QStringLiteral("Connecting to streaming ASR host=%1 protocolVersion=%2 model=%3 "
                                      "audioFormat=%4")
                           .arg(host, QString::number(protocolVersion), modelName, m_audioFormat.rawValue()),
                       streamingLogCategory());

    m_receiveTask = CommonKit::launch(this, [this, attempt](CancellationToken loopToken) {
        return receiveLoop(attempt, std::move(loopToken));
    });
    m_pingTask = CommonKit::launch(this, [this, attempt](CancellationToken loopToken) {
        return pingLoop(attempt, std::move(loopToken));
    });
}

QCoro::Task<StreamingASRClient::EventStream> StreamingASRClient::startStreaming(
    std::optional<QStringList> hotwords, std::optional<StreamingRefineConfig> refineConfig,
    std::optional<QStringList> preferredLanguages, AudioChunks audioChunks,
    std::shared_ptr<StreamingConfigUpdateBarrier> configUpdates, CancellationToken token) {
    const QPointer<StreamingASRClient> alive(this);
    const QUuid attempt = m_connectionID;
    // The audio of an earlier start stops here: two send loops would interleave on one socket.
    m_sendTask.cancel();
    m_configUpdates = std::move(configUpdates);
    m_hotwords = std::move(hotwords);
    m_preferredLanguages = std::move(preferredLanguages);
    if (m_selectedEditRefineDisabled && refineConfig && refineConfig->kind == QLatin1String("edit"))
        m_refineConfig.reset();
    else
        m_refineConfig = std::move(refineConfig);
    m_hotwordsReady = true;
    m_didStartStreaming = true;
    m_streamingStartTime = QDateTime::currentDateTimeUtc();

    // A stream handed out before ends here, so its reader does not wait for ever.
    if (m_eventContinuation)
        m_eventContinuation->finish();
    auto stream = std::make_shared<CommonKit::AsyncChannel<StreamingASREvent>>();
    m_eventContinuation = stream->sender();
    if (m_preconnectError) {
        m_eventContinuation->send(*m_preconnectError);
        m_eventContinuation->finish();
    }

    if (m_protocolVersion < 2) {
        if (m_didReceiveSessionCreated && !m_didSendSessionUpdate) {
            m_didSendSessionUpdate = true;
            CommonKit::launch(this, [this](CancellationToken updateToken) {
                return sendSessionUpdate(std::move(updateToken));
            });
        }
    } else if (!m_preconnectError && !m_didSendSessionUpdate) {
        m_didSendSessionUpdate = true;
        co_await sendSessionCreate(token);
        if (!alive)
            co_return stream;
    }

    if (m_connectionID == attempt && !token.isCancelled() && !m_preconnectError && !m_handshakeFailed) {
        m_sendTask = CommonKit::launch(this, [this, audioChunks, attempt](CancellationToken loopToken) {
            return sendLoop(audioChunks, attempt, std::move(loopToken));
        });
    }
    co_return stream;
}

QCoro::Task<StreamingASRClient::EventStream> StreamingASRClient::start(
    QUrl baseURL, std::optional<QString> model, int protocolVersion, std::optional<QStringList> hotwords,
    std::optional<StreamingRefineConfig> refineConfig, std::optional<QStringList> preferredLanguages,
    TokenProvider tokenProvider, AudioChunks audioChunks, CancellationToken token) {
    const QPointer<StreamingASRClient> alive(this);
    co_await connect(std::move(baseURL), std::move(model), protocolVersion, std::nullopt,
                     std::move(tokenProvider), token);
    if (!alive)
        throw CancelledError();
    co_return co_await startStreaming(std::move(hotwords), std::move(refineConfig),
                                      std::move(preferredLanguages), std::move(audioChunks), nullptr, token);
}

void StreamingASRClient::cancel() {
    if (m_configUpdates) {
        m_configUpdates->invalidate();
        m_configUpdates.reset();
    }
    const std::optional<BackgroundRefinement> handoff = std::exchange(m_backgroundRefinement, std::nullopt);
    m_backgroundDeadlineTask.cancel();
    m_backgroundDeadlineTask = {};
    if (handoff) {
        handoff->continuation.send(BackgroundRefinementOutcome::unavailable());
        handoff->continuation.finish();
    }
    m_connectionID = QUuid::createUuid();
    m_completedWholeResult.reset();
    m_earlyRawRequestIntent.reset();
    m_earlyRawAcknowledged = false;
    m_receiveLoopEnded = true;
    m_commitTime.reset();
    m_commitInstant.reset();
    CommonKit::logInfo(QStringLiteral("Cancelling streaming session"), streamingLogCategory());
    m_sendTask.cancel();
    m_receiveTask.cancel();
    m_pingTask.cancel();
    if (m_webSocketTask) {
        m_webSocketTask->cancel(QWebSocketProtocol::CloseCodeGoingAway);
        m_webSocketTask.reset();
    }
    if (m_eventContinuation) {
        m_eventContinuation->finish();
        m_eventContinuation.reset();
    }
    resetSessionState();
    m_responseDetailCapabilityURL.reset();
    m_sessionResponseDetail.reset();
    m_responseDetailRequested = false;
}

void StreamingASRClient::resetSessionState() {
    m_hotwords.reset();
    m_preferredLanguages.reset();
    m_refineConfig.reset();
    m_isSessionReady = false;
    m_serverSupportsBinaryAudio = false;
    m_handshakeFailed = false;
    m_hasReceivedFinished = false;
    m_completedFinalSegments.clear();
    m_completedRefineResult.reset();
    m_completedWholeResult.reset();
    m_hotwordsReady = false;
    m_didReceiveSessionCreated = false;
    m_didSendSessionUpdate = false;
    m_didStartStreaming = false;
    m_streamingStartTime.reset();
    m_preconnectError.reset();
    m_lastServerError.reset();
    m_connectionDead = false;
    m_lastPongReceived = false;
}

QUrl StreamingASRClient::buildWebSocketURL(const QUrl& baseURL, const std::optional<QString>& model,
                                           int protocolVersion) {
    if (!baseURL.isValid())
        throw StreamingASRError::notConfigured();
    QUrl url = baseURL;
    if (url.scheme() == QLatin1String("https"))
        url.setScheme(QStringLiteral("wss"));
    else if (url.scheme() == QLatin1String("http"))
        url.setScheme(QStringLiteral("ws"));
    const QString path = url.path(QUrl::FullyEncoded);
    url.setPath(path + (path.endsWith(QLatin1Char('/')) ? QStringLiteral("asr/stream")
                                                        : QStringLiteral("/asr/stream")),
                QUrl::TolerantMode);
    QUrlQuery query;
    if (model && !model->isEmpty())
        query.addQueryItem(QStringLiteral("model"), *model);
    if (protocolVersion > 1)
        query.addQueryItem(QStringLiteral("v"), QString::number(protocolVersion));
    if (query.isEmpty())
        url.setQuery(QString());
    else
        url.setQuery(query);
    if (!url.isValid())
        throw StreamingASRError::notConfigured();
    return url;
}

StreamingASRMetrics StreamingASRClient::metrics() const {
    StreamingASRMetrics metrics;
    metrics.sessionId = m_sessionId;
    metrics.connectionDuration = secondsBetween(m_sessionReadyTime, m_connectionStartTime);
    metrics.firstPartialDuration = secondsBetween(m_firstPartialTime, m_connectionStartTime);
    metrics.commitToFinalDuration = secondsBetween(m_finalResultTime, m_commitTime);
    metrics.finalToRefineDuration = secondsBetween(m_refineCompletedTime, m_finalResultTime);
    metrics.chunkCount = m_totalChunksSent;
    metrics.totalPCMBytes = m_totalPCMBytesSent;
    metrics.totalEncodedOggBytes = m_totalEncodedOggBytesSent;
    metrics.totalWireBytes = m_totalWireBytesSent;
    metrics.binaryAudio = m_serverSupportsBinaryAudio;
    metrics.connectionDead = m_connectionDead;
    return metrics;
}

StreamingASRCompletionSnapshot StreamingASRClient::completionSnapshot() const {
    StreamingASRCompletionSnapshot snapshot;
    snapshot.finalSegments = m_completedFinalSegments;
    snapshot.refineResult = m_completedRefineResult;
    snapshot.receivedFinished = m_hasReceivedFinished;
    if (m_lastServerError && m_lastServerError->code == QLatin1String("dictionary_sentinel"))
        snapshot.terminalError = StreamingASRError::serverError(QStringLiteral("dictionary_sentinel"),
                                                                QStringLiteral("No speech detected."));
    return snapshot;
}

QString StreamingASRClient::errorIdentifier(const StreamingASRError& error) {
    switch (error.kind()) {
    case StreamingASRError::Kind::connectionFailed:
        return QStringLiteral("connectionFailed");
    case StreamingASRError::Kind::serverError:
        return QStringLiteral("serverError(") + error.serverCode() + QLatin1Char(')');
    case StreamingASRError::Kind::notConfigured:
        return QStringLiteral("notConfigured");
    case StreamingASRError::Kind::sessionReadyTimeout:
        return QStringLiteral("sessionReadyTimeout");
    case StreamingASRError::Kind::preCommitFinalTimeout:
        return QStringLiteral("preCommitFinalTimeout");
    case StreamingASRError::Kind::finalResultTimeout:
        return QStringLiteral("finalResultTimeout");
    case StreamingASRError::Kind::unexpectedDisconnect:
        break;
    }
    return QStringLiteral("unexpectedDisconnect");
}

bool StreamingASRClient::errorIndicatesInvalidResponseDetail(const QString& code, const QString& message) {
    return (code + QLatin1Char(' ') + message).toLower().contains(QLatin1String("invalid_response_detail"));
}

QString StreamingASRClient::formattedDuration(const std::optional<QDateTime>& from, const QDateTime& now) {
    if (!from)
        return QStringLiteral("n/a");
    return QString::asprintf("%.0fms", double(from->msecsTo(now)));
}

} // namespace TessimarCore
