#pragma once

#include <CommonAuth/BackendResponseDetail.h>
#include <CommonKit/AsyncChannel.h>
#include <CommonKit/CancellationToken.h>
#include <CommonLLM/LLMProvider.h>
#include <CommonLLM/ProxyProviderConfiguration.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace CommonLLM {

// The provider for the service's LLM proxy: one-shot chats (one JSON answer) and streamed chats (server-
// sent events). Every request goes first to the accelerated base when there is one and is repeated once on
// the normal base after a transport failure or a 5xx answer, when the fall-back switch allows it; never
// after our cancellation, and never once a streamed chunk was handed out.
class ProxyProvider final : public LLMProvider {
public:
    // Per-request limits; tests shorten them.
    struct Limits {
        // Qt's inactivity limit on each chat request.
        std::chrono::milliseconds requestIdleTimeout{60'000};
        std::chrono::milliseconds prewarmIdleTimeout{5'000};
    };

    // Without a session the provider makes its own, whose requests also end after the configuration's
    // `timeout` as a whole; a given session is used with its own time-outs.
    static std::shared_ptr<ProxyProvider> create(ProxyProviderConfiguration configuration,
                                                 std::shared_ptr<QNetworkAccessManager> session = nullptr) {
        return create(std::move(configuration), std::move(session), Limits{});
    }
    static std::shared_ptr<ProxyProvider> create(ProxyProviderConfiguration configuration,
                                                 std::shared_ptr<QNetworkAccessManager> session,
                                                 Limits limits);

    QString name() const override { return QStringLiteral("Proxy"); }
    ProviderType providerType() const override { return ProviderType::proxy; }
    ProviderCapabilities capabilities() const override { return {true, true, true, true, std::nullopt, {}}; }
    // GET "/health" on the normal base, without authorisation: true exactly for status 200.
    QCoro::Task<bool> isAvailable() override;
    // From now on: this base, no accelerated base, this key; the rest of the configuration stays.
    void configure(const QUrl& baseURL, const std::optional<QString>& apiKey) override;
    QCoro::Task<ChatResponse> chat(ChatRequest request, CommonKit::CancellationToken token = {}) override;
    // Any end of the returned stream, its consumer letting go included, stops the exchange.
    ChunkStream stream(ChatRequest request, CommonKit::CancellationToken token = {}) override;
    // Stops the most recent stream.
    void cancel() override;
    // HEAD "/health" on the base the next chat will use; returns at once.
    void prewarmConnection() override;

    const ProxyProviderConfiguration& configuration() const { return m_config; }

    // The chat-completions body of a request.
    QJsonObject
    buildRequestBody(const ChatRequest& request,
                     const std::optional<CommonAuth::BackendResponseDetail>& responseDetail) const;
    // The value of "x-orvo-audio-duration-ms": the first audio duration above 0 ms.
    static std::optional<QString> audioDurationHeaderValue(const ChatRequest& request);
    // Whether a failed attempt on the accelerated base may be repeated on the normal base.
    static bool shouldFallback(const std::exception_ptr& error);
    static bool isInvalidResponseDetailError(const std::exception_ptr& error);
    // A successful one-shot answer: {"text": ...} or the completion form.
    static ChatResponse parseResponse(const QByteArray& body);
    // Present only for a request without a model, not marked for streaming, that carries audio.
    static std::optional<QUrl> responseDetailCapabilityURL(const ChatRequest& request, const QUrl& baseURL);
    // The base's absolute text followed by "/health"; nothing when that is no valid address.
    static std::optional<QUrl> healthURL(const QUrl& baseURL);

private:
    ProxyProvider(ProxyProviderConfiguration configuration, std::shared_ptr<QNetworkAccessManager> session,
                  Limits limits);

    struct StreamProgress {
        qint64 delivered = 0;
    };
    // The bases of one call.
    struct Bases {
        QUrl normal;
        std::optional<QUrl> accelerated;
        bool fallbackEnabled = true;
        const QUrl& first() const { return accelerated ? *accelerated : normal; }
        bool mayFallBack(const std::exception_ptr& error, const CommonKit::CancellationToken& token) const;
    };

    std::shared_ptr<ProxyProvider> self();
    Bases bases() const;
    QCoro::Task<QString> resolveToken() const;
    void configureProxyHeaders(QNetworkRequest& request, const QString& token) const;
    // The whole-request limit of the provider's own session, from now.
    std::optional<QDeadlineTimer> wholeRequestDeadline() const;

    QCoro::Task<ChatResponse> performChat(QUrl baseURL, ChatRequest request,
                                          CommonKit::CancellationToken token);
    QCoro::Task<ChatResponse> performChatOnce(QUrl baseURL, const ChatRequest& request, QString token,
                                              std::optional<CommonAuth::BackendResponseDetail> responseDetail,
                                              CommonKit::CancellationToken cancellation);
    static QCoro::Task<> runStream(std::shared_ptr<ProxyProvider> self, ChatRequest request,
                                   CommonKit::AsyncChannel<StreamChunk>::Sender sender,
                                   CommonKit::CancellationSource task, CommonKit::CancellationToken caller);
    QCoro::Task<> performStreamRequest(QUrl baseURL, const ChatRequest& request,
                                       CommonKit::AsyncChannel<StreamChunk>::Sender sender,
                                       CommonKit::CancellationToken token, StreamProgress& progress);
    static QCoro::Task<> prewarm(std::shared_ptr<ProxyProvider> self);

    ProxyProviderConfiguration m_config;
    std::shared_ptr<QNetworkAccessManager> m_session;
    const Limits m_limits;
    std::optional<std::chrono::milliseconds> m_wholeRequestLimit;
    std::optional<CommonKit::CancellationSource> m_currentTask;
};

} // namespace CommonLLM
