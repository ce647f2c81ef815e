#pragma once

#include <CommonAuth/ResponseDetailCapabilityResolver.h>
#include <CommonLLM/RoutingStrategy.h>

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace CommonLLM {

// How the proxy provider reaches the service. The base addresses and the fall-back switch are asked anew
// by every operation, so a routing change takes effect on the next request.
struct ProxyProviderConfiguration {
    // The normal base address.
    std::function<QUrl()> proxyURLProvider;
    // The accelerated base address; nothing when none applies at the moment.
    std::function<std::optional<QUrl>()> acceleratedProxyURLProvider;
    // Whether a failed request on the accelerated base may be repeated on the normal base.
    std::function<bool()> acceleratedFallbackEnabledProvider;
    // The bearer token; `apiKey` (or none) without it.
    std::function<QCoro::Task<QString>()> tokenProvider;
    std::optional<QString> apiKey;
    std::optional<QString> organizationId;
    // The model named when a request names none.
    std::optional<QString> preferredModel;
    QStringList fallbackModels;
    RoutingStrategy routingStrategy = RoutingStrategy::balanced;
    // Seconds: the whole-request limit of the provider's own session.
    double timeout = 300;
    // Negotiates the response detail of one-shot audio chats; none negotiates nothing.
    QPointer<CommonAuth::ResponseDetailCapabilityResolver> responseDetailCapabilityResolver;

    // Fixed addresses; the fall-back switch always reads true.
    static ProxyProviderConfiguration fixed(QUrl proxyURL, std::optional<QUrl> acceleratedProxyURL,
                                            std::function<QCoro::Task<QString>()> tokenProvider,
                                            std::optional<QString> apiKey,
                                            std::optional<QString> organizationId,
                                            std::optional<QString> preferredModel, QStringList fallbackModels,
                                            RoutingStrategy routingStrategy, double timeout,
                                            QPointer<CommonAuth::ResponseDetailCapabilityResolver> resolver);

    QUrl proxyURL() const { return proxyURLProvider(); }
    std::optional<QUrl> acceleratedProxyURL() const {
        return acceleratedProxyURLProvider ? acceleratedProxyURLProvider() : std::nullopt;
    }
    bool acceleratedFallbackEnabled() const {
        return !acceleratedFallbackEnabledProvider || acceleratedFallbackEnabledProvider();
    }
};

} // namespace CommonLLM
