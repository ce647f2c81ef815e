#include "ServiceClientSupport.h"

#include <CommonAuth/APIErrorResponse.h>
#include <CommonAuth/LLMProxyClient.h>
#include <CommonAuth/LLMProxyError.h>

#include <QJsonDocument>

namespace CommonAuth {

using namespace ServiceClientSupport;

namespace {

// Sends the request and hands the body on byte by byte until it ends, fails or nobody reads any more.
QCoro::Task<> produce(QPointer<AuthClient> authClient, QNetworkAccessManager* session, HTTPRequest request,
                      LLMProxyClient::ByteStream::Sender sender, CommonKit::CancellationSource stop) {
    try {
        ensureAlive(authClient);
        ReplyPointer reply =
            co_await authClient->retryingBytesOnUnauthorized(request, *session, stop.token());
        const auto status = HTTPExchange::statusOf(*reply);
        if (status && (*status < 200 || *status > 299)) {
            reply->abort();
            if (*status == 429)
                throw LLMProxyError::rateLimited(QStringLiteral("Rate limited"));
            if (*status == 401)
                throw LLMProxyError::unauthorized();
            throw LLMProxyError::serverError(*status, QStringLiteral("Unknown error"));
        }
        for (;;) {
            co_await HTTPExchange::waitForBytes(*reply);
            const QByteArray bytes = reply->readAll();
            for (const char byte : bytes) {
                if (!sender.send(QByteArray(1, byte))) {
                    stop.cancel();
                    co_return;
                }
            }
            if (reply->isFinished() && reply->bytesAvailable() == 0)
                break;
        }
        if (HTTPExchange::hasTransportFailure(*reply))
            throw CommonKit::URLError::fromReply(*reply);
        sender.finish();
    } catch (...) {
        sender.finish(std::current_exception());
    }
}

} // namespace

LLMProxyClient& LLMProxyClient::shared() {
    static auto* instance =
        new LLMProxyClient(AuthClient::shared(), sharedSession(), QCoreApplication::instance());
    return *instance;
}

LLMProxyClient::LLMProxyClient(AuthClient& authClient, QNetworkAccessManager& session, QObject* parent)
    : QObject(parent)
    , m_authClient(&authClient)
    , m_session(session) {}

QUrl LLMProxyClient::requireBaseURL() const {
    const auto base = m_authClient ? baseURL(m_customBaseURL, *m_authClient) : m_customBaseURL;
    if (!base)
        throw LLMProxyError::notConfigured();
    return *base;
}

QCoro::Task<QString> LLMProxyClient::getAccessToken() {
    co_return co_await resolveToken(m_authClient, m_tokenProvider);
}

void LLMProxyClient::validateResponse(int statusCode, const QByteArray* body) {
    if (statusCode >= 200 && statusCode <= 299)
        return;
    if (statusCode == 429) {
        const auto parsed = body ? APIErrorResponse::parse(*body) : std::nullopt;
        throw LLMProxyError::rateLimited(parsed ? parsed->message : QStringLiteral("Rate limited"));
    }
    if (statusCode == 401)
        throw LLMProxyError::unauthorized();
    throw LLMProxyError::serverError(
        statusCode, body ? APIErrorResponse::extractMessage(*body, QStringLiteral("Unknown error"))
                         : QStringLiteral("Unknown error"));
}

template <typename T>
QCoro::Task<T> LLMProxyClient::sendPlain(HTTPRequest request, CommonKit::CancellationToken cancel) {
    QPointer<AuthClient> authClient = m_authClient;
    try {
        ensureAlive(authClient);
        const HTTPResponse response =
            co_await authClient->retryingDataOnUnauthorized(request, m_session, cancel);
        validateResponse(response.statusCode, &response.body);
        co_return T::fromJson(JsonReader::parse(response.body, QStringLiteral("LLM proxy reply")));
    } catch (const LLMProxyError&) {
        throw;
    } catch (...) {
        throw LLMProxyError::networkError(std::current_exception());
    }
}

QCoro::Task<ModelsResponse> LLMProxyClient::listModels(CommonKit::CancellationToken cancel) {
    const QUrl base = requireBaseURL();
    const QString token = co_await getAccessToken();
    auto request = HTTPRequest::make(appendingPath(base, QStringLiteral("llm-proxy/v1/models")),
                                     QByteArrayLiteral("GET"), m_requestTimeout);
    request.setBearerToken(token);
    co_return co_await sendPlain<ModelsResponse>(request, cancel);
}

QCoro::Task<ChatCompletionsResponse> LLMProxyClient::chatCompletions(ChatCompletionsRequest request,
                                                                     CommonKit::CancellationToken cancel) {
    const QUrl base = requireBaseURL();
    const QString token = co_await getAccessToken();
    HTTPRequest http;
    try {
        http = HTTPRequest::json(appendingPath(base, QStringLiteral("llm-proxy/v1/chat/completions")),
                                 QByteArrayLiteral("POST"), request.toJson(), m_requestTimeout);
    } catch (...) {
        throw LLMProxyError::networkError(std::current_exception());
    }
    http.setBearerToken(token);
    co_return co_await sendPlain<ChatCompletionsResponse>(http, cancel);
}

QCoro::Task<std::unique_ptr<LLMProxyClient::ByteStream>>
LLMProxyClient::streamChatCompletions(ChatCompletionsRequest request, CommonKit::CancellationToken cancel) {
    const QUrl base = requireBaseURL();
    const QString token = co_await getAccessToken();
    request.stream = true;
    HTTPRequest http;
    try {
        http = HTTPRequest::json(appendingPath(base, QStringLiteral("llm-proxy/v1/chat/completions")),
                                 QByteArrayLiteral("POST"), request.toJson(), m_requestTimeout);
    } catch (...) {
        throw LLMProxyError::networkError(std::current_exception());
    }
    http.request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("text/event-stream"));
    http.setBearerToken(token);

    auto stream = std::make_unique<ByteStream>();
    CommonKit::CancellationSource stop;
    // The consumer letting go, or the caller's token, stops the producer and aborts the request.
    auto registration =
        std::make_shared<CommonKit::CancellationRegistration>(cancel.onCancel([stop] { stop.cancel(); }));
    stream->onTermination([stop, registration](CommonKit::ChannelTermination how) {
        registration->reset();
        if (how == CommonKit::ChannelTermination::cancelled)
            stop.cancel();
    });
    produce(m_authClient, &m_session, http, stream->sender(), stop);
    co_return stream;
}

} // namespace CommonAuth
