#include "ProxyProviderSupport.h"

#include <CommonAuth/HTTPExchange.h>
#include <CommonAuth/HTTPRequest.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/URLError.h>
#include <CommonLLM/LLMError.h>
#include <CommonLLM/ProxyProvider.h>

#include <cmath>

namespace CommonLLM {

using namespace ProxyProviderSupport;

ProxyProviderConfiguration
ProxyProviderConfiguration::fixed(QUrl proxyURL, std::optional<QUrl> acceleratedProxyURL,
                                  std::function<QCoro::Task<QString>()> tokenProvider,
                                  std::optional<QString> apiKey, std::optional<QString> organizationId,
                                  std::optional<QString> preferredModel, QStringList fallbackModels,
                                  RoutingStrategy routingStrategy, double timeout,
                                  QPointer<CommonAuth::ResponseDetailCapabilityResolver> resolver) {
    return {[proxyURL] { return proxyURL; },
            [acceleratedProxyURL] { return acceleratedProxyURL; },
            [] { return true; },
            std::move(tokenProvider),
            std::move(apiKey),
            std::move(organizationId),
            std::move(preferredModel),
            std::move(fallbackModels),
            routingStrategy,
            timeout,
            std::move(resolver)};
}

std::shared_ptr<ProxyProvider> ProxyProvider::create(ProxyProviderConfiguration configuration,
                                                     std::shared_ptr<QNetworkAccessManager> session,
                                                     Limits limits) {
    return std::shared_ptr<ProxyProvider>(
        new ProxyProvider(std::move(configuration), std::move(session), limits));
}

ProxyProvider::ProxyProvider(ProxyProviderConfiguration configuration,
                             std::shared_ptr<QNetworkAccessManager> session, Limits limits)
    : m_config(std::move(configuration))
    , m_session(std::move(session))
    , m_limits(limits) {
    if (!m_session) {
        m_session = std::make_shared<QNetworkAccessManager>();
        m_wholeRequestLimit = std::chrono::milliseconds(qint64(m_config.timeout * 1000.0));
    }
}

std::shared_ptr<ProxyProvider> ProxyProvider::self() {
    return std::static_pointer_cast<ProxyProvider>(shared_from_this());
}

std::optional<QDeadlineTimer> ProxyProvider::wholeRequestDeadline() const {
    if (!m_wholeRequestLimit)
        return std::nullopt;
    return QDeadlineTimer(*m_wholeRequestLimit, Qt::PreciseTimer);
}

ProxyProvider::Bases ProxyProvider::bases() const {
    return {m_config.proxyURL(), m_config.acceleratedProxyURL(), m_config.acceleratedFallbackEnabled()};
}

bool ProxyProvider::Bases::mayFallBack(const std::exception_ptr& error,
                                       const CommonKit::CancellationToken& token) const {
    return accelerated && fallbackEnabled && !token.isCancelled() && shouldFallback(error);
}

QCoro::Task<QString> ProxyProvider::resolveToken() const {
    if (m_config.tokenProvider)
        co_return co_await m_config.tokenProvider();
    co_return m_config.apiKey.value_or(QString());
}

void ProxyProvider::configureProxyHeaders(QNetworkRequest& request, const QString& token) const {
    if (!token.isEmpty())
        request.setRawHeader(QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8());
    if (m_config.organizationId)
        request.setRawHeader(QByteArrayLiteral("X-Organization-Id"), m_config.organizationId->toUtf8());
    request.setRawHeader(QByteArrayLiteral("X-Routing-Strategy"),
                         m_config.routingStrategy.rawValue().toUtf8());
}

std::optional<QUrl> ProxyProvider::healthURL(const QUrl& baseURL) {
    const QUrl url(baseURL.toString(QUrl::FullyEncoded) + QStringLiteral("/health"), QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

std::optional<QUrl> ProxyProvider::responseDetailCapabilityURL(const ChatRequest& request,
                                                               const QUrl& baseURL) {
    if (!request.options.omitModel || request.options.stream)
        return std::nullopt;
    for (const LLMMessage& message : request.messages) {
        for (const MessageContent& content : message.contents) {
            if (content.type() == ContentType::audio)
                return CommonAuth::ResponseDetailCapabilityResolver::orvoCapabilityURL(baseURL);
        }
    }
    return std::nullopt;
}

QCoro::Task<bool> ProxyProvider::isAvailable() {
    const auto keepAlive = self();
    const auto url = healthURL(m_config.proxyURL());
    if (!url)
        co_return false;
    // Bounded by the session's own limits only.
    auto request =
        CommonAuth::HTTPRequest::make(*url, QByteArrayLiteral("GET"), std::chrono::milliseconds(0));
    request.deadline = wholeRequestDeadline();
    bool healthy = false;
    try {
        const auto response = co_await CommonAuth::HTTPExchange::send(*m_session, std::move(request));
        healthy = response && response->statusCode == 200;
    } catch (const std::exception&) {
        healthy = false;
    }
    co_return healthy;
}

void ProxyProvider::configure(const QUrl& baseURL, const std::optional<QString>& apiKey) {
    m_config = ProxyProviderConfiguration::fixed(baseURL, std::nullopt, m_config.tokenProvider, apiKey,
                                                 m_config.organizationId, m_config.preferredModel,
                                                 m_config.fallbackModels, m_config.routingStrategy,
                                                 m_config.timeout, m_config.responseDetailCapabilityResolver);
}

void ProxyProvider::prewarmConnection() {
    prewarm(self());
}

QCoro::Task<> ProxyProvider::prewarm(std::shared_ptr<ProxyProvider> self) {
    const QUrl base = self->m_config.acceleratedProxyURL().value_or(self->m_config.proxyURL());
    const auto url = healthURL(base);
    if (!url)
        co_return;
    try {
        co_await CommonAuth::HTTPExchange::send(
            *self->m_session, CommonAuth::HTTPRequest::make(*url, QByteArrayLiteral("HEAD"),
                                                            self->m_limits.prewarmIdleTimeout));
    } catch (const std::exception&) {
        // Warming up is best effort; the next chat reports its own failures.
    }
    CommonKit::logDebug(QStringLiteral("Connection prewarmed to ") + base.host(), logCategory());
}

std::optional<QString> ProxyProvider::audioDurationHeaderValue(const ChatRequest& request) {
    for (const LLMMessage& message : request.messages) {
        for (const MessageContent& content : message.contents) {
            const auto* audio = content.as<AudioContent>();
            if (!audio || !audio->duration)
                continue;
            const double milliseconds = std::round(*audio->duration * 1000.0);
            // Values that are not finite or do not fit 64 bits are passed over like zero.
            if (!std::isfinite(milliseconds) || milliseconds >= 9.223372036854775807e18 || milliseconds < 1.0)
                continue;
            return QString::number(qint64(milliseconds));
        }
    }
    return std::nullopt;
}

bool ProxyProvider::shouldFallback(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CommonKit::URLError& urlError) {
        // Our own cancellation is an answer, not a failure of the accelerated base.
        return !urlError.isCancelled();
    } catch (const LLMError& llmError) {
        return llmError.kind() == LLMError::Kind::serverError && llmError.statusCode() >= 500 &&
               llmError.statusCode() <= 599;
    } catch (...) {
        return false;
    }
}

bool ProxyProvider::isInvalidResponseDetailError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const LLMError& llmError) {
        return llmError.kind() == LLMError::Kind::serverError &&
               llmError.message().toLower().contains(QLatin1String("invalid_response_detail"));
    } catch (...) {
        return false;
    }
}

} // namespace CommonLLM
