#pragma once

#include <CommonAuth/AuthClient.h>
#include <CommonAuth/BackendResponseDetail.h>
#include <CommonAuth/DictationRefineRequest.h>
#include <CommonAuth/EditRefineRequest.h>
#include <CommonAuth/RefineResponse.h>
#include <CommonAuth/ResponseDetailCapabilityResolver.h>
#include <CommonAuth/TokenProvider.h>
#include <CommonKit/CancellationToken.h>

#include <QCoroTask>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

namespace CommonAuth {

// Sends one text refinement ("llm-proxy/v1/refine") and returns the refined text. Tries the accelerated
// base first and falls back once to the normal base after a network-type failure or a 5xx; negotiates the
// response detail per base and resends once without it when the service rejects it. Every failure after
// the token step is an LLMProxyError; a failure of the token step passes unchanged. A refinement our
// token cancelled ends with that failure and is never sent again. Writes no log. Main thread.
class RefineClient : public QObject {
    Q_OBJECT

public:
    using BaseURLProvider = std::function<std::optional<QUrl>()>;
    using SwitchProvider = std::function<bool()>;

    static constexpr std::chrono::milliseconds requestTimeout{60'000};

    static RefineClient& shared();

    RefineClient(AuthClient& authClient, QNetworkAccessManager& session,
                 ResponseDetailCapabilityResolver& responseDetailCapabilityResolver,
                 QObject* parent = nullptr);

    void configure(const QUrl& baseURL) { m_customBaseURL = baseURL; }
    void configureAcceleratedBaseURL(const QUrl& acceleratedBaseURL);
    void configureAcceleratedBaseURLProvider(BaseURLProvider provider, SwitchProvider fallbackEnabled = {});
    void configure(TokenProvider tokenProvider) { m_tokenProvider = std::move(tokenProvider); }

    std::optional<QUrl> customBaseURL() const { return m_customBaseURL; }
    std::optional<QUrl> acceleratedBaseURL() const;
    bool hasTokenProvider() const { return static_cast<bool>(m_tokenProvider); }

    QCoro::Task<RefineResponse> refine(DictationRefineRequest request,
                                       CommonKit::CancellationToken cancel = {});
    QCoro::Task<RefineResponse> refine(EditRefineRequest request, CommonKit::CancellationToken cancel = {});

    // The request's JSON with "response_detail" set to the negotiated detail, or without it.
    static QByteArray encodeRequestBody(const QJsonObject& request,
                                        std::optional<BackendResponseDetail> responseDetail);
    // Whether a failure allows the one fall-back to the normal base. A cancellation never does.
    static bool shouldFallback(const std::exception_ptr& failure);

    // For tests: the inactivity limit of each exchange.
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }

private:
    QCoro::Task<RefineResponse> execute(QJsonObject body, std::optional<QUuid> clientSessionID,
                                        CommonKit::CancellationToken cancel);
    QCoro::Task<RefineResponse> performRefine(QUrl base, QJsonObject body,
                                              std::optional<QUuid> clientSessionID,
                                              CommonKit::CancellationToken cancel);
    QCoro::Task<RefineResponse> performRefineAttempt(QUrl url, QString token, QJsonObject body,
                                                     std::optional<BackendResponseDetail> responseDetail,
                                                     std::optional<QUuid> clientSessionID,
                                                     CommonKit::CancellationToken cancel);
    void validateResponse(const HTTPResponse& response) const;

    QPointer<AuthClient> m_authClient;
    QNetworkAccessManager& m_session;
    QPointer<ResponseDetailCapabilityResolver> m_resolver;
    std::optional<QUrl> m_customBaseURL;
    BaseURLProvider m_acceleratedBaseURLProvider;
    SwitchProvider m_acceleratedFallbackEnabledProvider = [] { return true; };
    TokenProvider m_tokenProvider;
    std::chrono::milliseconds m_requestTimeout = requestTimeout;
};

} // namespace CommonAuth
