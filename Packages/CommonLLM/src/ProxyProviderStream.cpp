#include "ProxyProviderSupport.h"

#include <CommonAuth/HTTPExchange.h>
#include <CommonAuth/HTTPRequest.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/URLError.h>
#include <CommonLLM/LLMError.h>
#include <CommonLLM/ProxyProvider.h>
#include <CommonLLM/ProxyStreamParser.h>

#include <QJsonDocument>

namespace CommonLLM {

using namespace ProxyProviderSupport;
using CommonKit::URLError;

namespace {

// The most of a refused answer's body that becomes its message.
constexpr qsizetype errorBodyLimit = 1001;

// Stops a reply we no longer read, so its connection closes now rather than when it is deleted (which
// aborts it too: a reply already failed by its HTTP status is left to that).
void stopReading(QNetworkReply& reply) {
    if (!reply.isFinished() && reply.error() == QNetworkReply::NoError)
        URLError::abort(reply, URLError::AbortReason::cancelled);
}

} // namespace

ChunkStream ProxyProvider::stream(ChatRequest request, CommonKit::CancellationToken token) {
    auto channel = std::make_unique<CommonKit::AsyncChannel<StreamChunk>>();
    const CommonKit::CancellationSource task;
    // A newer stream replaces the handle; the older one is then stopped only by its own stream's end.
    m_currentTask = task;
    channel->onTermination([task](CommonKit::ChannelTermination) { task.cancel(); });
    runStream(self(), std::move(request), channel->sender(), task, std::move(token));
    return channel;
}

void ProxyProvider::cancel() {
    if (const auto task = std::exchange(m_currentTask, std::nullopt))
        task->cancel();
}

QCoro::Task<> ProxyProvider::runStream(std::shared_ptr<ProxyProvider> self, ChatRequest request,
                                       CommonKit::AsyncChannel<StreamChunk>::Sender sender,
                                       CommonKit::CancellationSource task,
                                       CommonKit::CancellationToken caller) {
    const CommonKit::CancellationRegistration callerCancels = caller.onCancel([task] { task.cancel(); });
    const CommonKit::CancellationToken token = task.token();
    const Bases call = self->bases();
    StreamProgress progress;
    std::exception_ptr failure;
    try {
        co_await self->performStreamRequest(call.first(), request, sender, token, progress);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // A second answer after chunks of the first would reach the caller as one doubled answer.
    if (progress.delivered == 0 && call.mayFallBack(failure, token)) {
        CommonKit::logWarning(QStringLiteral("Accelerated stream failed (") +
                                  CommonKit::describeError(failure) + QStringLiteral("), retrying on ") +
                                  call.normal.host(),
                              logCategory());
        failure = nullptr;
        try {
            co_await self->performStreamRequest(call.normal, request, sender, token, progress);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    sender.finish(failure);
}

QCoro::Task<> ProxyProvider::performStreamRequest(QUrl baseURL, const ChatRequest& request,
                                                  CommonKit::AsyncChannel<StreamChunk>::Sender sender,
                                                  CommonKit::CancellationToken token,
                                                  StreamProgress& progress) {
    CommonAuth::HTTPRequest http =
        CommonAuth::HTTPRequest::make(CommonAuth::appendingPath(baseURL, chatCompletionsPath()),
                                      QByteArrayLiteral("POST"), m_limits.requestIdleTimeout);
    http.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    http.request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("text/event-stream"));
    const QString bearer = co_await resolveToken();
    configureProxyHeaders(http.request, bearer);
    QJsonObject body = buildRequestBody(request, std::nullopt);
    body.insert(QStringLiteral("stream"), true);
    http.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    http.deadline = wholeRequestDeadline();

    const CommonAuth::ReplyPointer reply =
        co_await CommonAuth::HTTPExchange::open(*m_session, std::move(http), token);
    const auto status = CommonAuth::HTTPExchange::statusOf(*reply);
    if (!status) {
        stopReading(*reply);
        throw LLMError::networkError(QStringLiteral("Invalid response"));
    }

    if (*status != 200) {
        // Waits only while the message is short of the limit: a server that keeps the reply open after a
        // long body would otherwise hold the error back until the idle limit.
        QByteArray errorBody = reply->read(errorBodyLimit);
        while (errorBody.size() < errorBodyLimit && !(reply->isFinished() && reply->bytesAvailable() == 0)) {
            co_await CommonAuth::HTTPExchange::waitForBytes(*reply);
            errorBody += reply->read(errorBodyLimit - errorBody.size());
        }
        if (errorBody.size() < errorBodyLimit && CommonAuth::HTTPExchange::hasTransportFailure(*reply))
            throw URLError::fromReply(*reply);
        stopReading(*reply);
        QString message = strictUtf8(errorBody).value_or(QStringLiteral("Stream request failed"));
        if (*status == 401)
            throw LLMError::unauthorized(std::move(message));
        throw LLMError::serverError(*status, std::move(message));
    }

    ProxyStreamParser parser(LLMMessage::newIdentifier());
    while (!token.isCancelled()) {
        const QByteArray bytes = reply->readAll();
        if (bytes.isEmpty()) {
            if (reply->isFinished())
                break;
            co_await CommonAuth::HTTPExchange::waitForBytes(*reply);
            continue;
        }
        parser.append(bytes);
        while (!token.isCancelled()) {
            auto chunk = parser.next();
            if (!chunk)
                break;
            if (parser.isDone()) {
                CommonKit::logDebug(
                    QStringLiteral("Stream finished. Total chunks: %1").arg(parser.chunkCount()),
                    logCategory());
                sender.send(std::move(*chunk));
                sender.finish();
                stopReading(*reply);
                co_return;
            }
            sender.send(std::move(*chunk));
            ++progress.delivered;
        }
    }
    if (!token.isCancelled() && CommonAuth::HTTPExchange::hasTransportFailure(*reply))
        throw URLError::fromReply(*reply);
    stopReading(*reply);
    CommonKit::logDebug(
        QStringLiteral("Stream ended without [DONE]. Chunks received: %1").arg(parser.chunkCount()),
        logCategory());
    sender.finish();
}

} // namespace CommonLLM
