#pragma once

#include <CommonAuth/AuthClient.h>
#include <CommonAuth/ChatCompletionsRequest.h>
#include <CommonAuth/ChatCompletionsResponse.h>
#include <CommonAuth/ModelsResponse.h>
#include <CommonAuth/TokenProvider.h>
#include <CommonKit/AsyncChannel.h>
#include <CommonKit/CancellationToken.h>

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace CommonAuth {

// The LLM proxy's chat endpoint, plain and streamed, and its model list; also the token the LLM library's
// own requests carry. Failures are LLMProxyError, except a failure of the token step (passed unchanged).
// Writes no log. Main thread.
class LLMProxyClient : public QObject {
    Q_OBJECT

public:
    // A streamed answer: the body, one byte per element, ending with the error that stopped it. Dropping
    // (or cancelling) the channel aborts the request.
    using ByteStream = CommonKit::AsyncChannel<QByteArray>;

    static constexpr std::chrono::milliseconds requestTimeout{60'000};

    static LLMProxyClient& shared();

    LLMProxyClient(AuthClient& authClient, QNetworkAccessManager& session, QObject* parent = nullptr);

    void configure(const QUrl& baseURL) { m_customBaseURL = baseURL; }
    void configure(TokenProvider tokenProvider) { m_tokenProvider = std::move(tokenProvider); }
    std::optional<QUrl> customBaseURL() const { return m_customBaseURL; }
    const TokenProvider& tokenProvider() const { return m_tokenProvider; }

    // The token a request made now would carry.
    QCoro::Task<QString> getAccessToken();
    QCoro::Task<ModelsResponse> listModels(CommonKit::CancellationToken cancel = {});
    QCoro::Task<ChatCompletionsResponse> chatCompletions(ChatCompletionsRequest request,
                                                         CommonKit::CancellationToken cancel = {});
    // Sends with "stream": true whatever the request says and returns the stream at once.
    QCoro::Task<std::unique_ptr<ByteStream>> streamChatCompletions(ChatCompletionsRequest request,
                                                                   CommonKit::CancellationToken cancel = {});

    // For tests: the inactivity limit of each request.
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }

private:
    QUrl requireBaseURL() const;
    static void validateResponse(int statusCode, const QByteArray* body);
    template <typename T>
    QCoro::Task<T> sendPlain(HTTPRequest request, CommonKit::CancellationToken cancel);

    QPointer<AuthClient> m_authClient;
    QNetworkAccessManager& m_session;
    std::optional<QUrl> m_customBaseURL;
    TokenProvider m_tokenProvider;
    std::chrono::milliseconds m_requestTimeout = requestTimeout;
};

} // namespace CommonAuth
