#include "ServiceClientSupport.h"

#include <CommonAuth/HTTPExchange.h>
#include <CommonAuth/HTTPRequest.h>
#include <CommonAuth/JsonReader.h>
#include <CommonAuth/ResponseDetailCapabilityResolver.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <cmath>
#include <mutex>

namespace CommonAuth {
namespace {

std::mutex policyProviderLock;
ResponseDetailCapabilityResolver::PolicyProvider& storedPolicyProvider() {
    static ResponseDetailCapabilityResolver::PolicyProvider provider = [] {
        return BackendResponseDetailPolicy::minimal;
    };
    return provider;
}

qint64 milliseconds(double seconds) {
    return qint64(std::llround(seconds * 1000));
}

} // namespace

ResponseDetailCapabilityResolver& ResponseDetailCapabilityResolver::shared() {
    static auto* instance = new ResponseDetailCapabilityResolver(ServiceClientSupport::sharedSession(),
                                                                 Options{}, {}, QCoreApplication::instance());
    return *instance;
}

ResponseDetailCapabilityResolver::ResponseDetailCapabilityResolver(QNetworkAccessManager& session,
                                                                   Options options, Clock now,
                                                                   QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_options(options)
    , m_now(std::move(now)) {}

ResponseDetailCapabilityResolver::PolicyProvider ResponseDetailCapabilityResolver::policyProvider() {
    std::lock_guard lock(policyProviderLock);
    return storedPolicyProvider();
}

void ResponseDetailCapabilityResolver::setPolicyProvider(PolicyProvider provider) {
    std::lock_guard lock(policyProviderLock);
    storedPolicyProvider() = std::move(provider);
}

void ResponseDetailCapabilityResolver::setProbeTimeout(double seconds) {
    m_probeTimeout = std::isnan(seconds) || seconds <= 0.1 ? 0.1 : seconds;
}

QDateTime ResponseDetailCapabilityResolver::now() const {
    return m_now ? m_now() : QDateTime::currentDateTimeUtc();
}

QString ResponseDetailCapabilityResolver::cacheKey(const QUrl& url) {
    return url.toString(QUrl::FullyEncoded);
}

std::optional<ResponseDetailCapabilityResolver::CacheEntry>
ResponseDetailCapabilityResolver::freshEntry(const QUrl& url, const QDateTime& at) const {
    const auto found = m_cache.constFind(cacheKey(url));
    if (found == m_cache.constEnd() || found->expiresAt <= at)
        return std::nullopt;
    return *found;
}

bool ResponseDetailCapabilityResolver::cachedUnsupported(const std::optional<QUrl>& capabilityURL) const {
    if (!capabilityURL)
        return false;
    const auto entry = freshEntry(*capabilityURL, now());
    return entry && !entry->supported;
}

QCoro::Task<std::optional<BackendResponseDetail>>
ResponseDetailCapabilityResolver::negotiatedResponseDetail(std::optional<QUrl> capabilityURL, QString token) {
    const PolicyProvider provider = policyProvider();
    const BackendResponseDetailPolicy policy = provider();
    if (policy == BackendResponseDetailPolicy::forceDiagnostic) {
        if (cachedUnsupported(capabilityURL))
            co_return std::nullopt;
        co_return BackendResponseDetail::diagnostic;
    }
    const bool supported = co_await supportsMinimalResponseDetail(capabilityURL, token);
    if (!supported)
        co_return std::nullopt;
    co_return policy == BackendResponseDetailPolicy::diagnostic ? BackendResponseDetail::diagnostic
                                                                : BackendResponseDetail::minimal;
}

QCoro::Task<bool>
ResponseDetailCapabilityResolver::supportsMinimalResponseDetail(std::optional<QUrl> capabilityURL,
                                                                QString token) {
    if (!capabilityURL)
        co_return false;
    const QDateTime started = now();
    if (const auto entry = freshEntry(*capabilityURL, started))
        co_return entry->supported;

    QPointer<ResponseDetailCapabilityResolver> self(this);
    const bool supported = co_await fetchSupport(*capabilityURL, token);
    if (!self)
        co_return false;
    if (supported) {
        // A rejection reported (or a failed probe stored) while this probe ran wins.
        const auto entry = freshEntry(*capabilityURL, now());
        if (entry && !entry->supported)
            co_return false;
    }
    const double ttl = supported ? m_options.positiveTTL : m_options.negativeTTL;
    m_cache.insert(cacheKey(*capabilityURL), CacheEntry{supported, started.addMSecs(milliseconds(ttl))});
    co_return supported;
}

void ResponseDetailCapabilityResolver::markMinimalResponseDetailUnsupported(
    const std::optional<QUrl>& capabilityURL) {
    if (!capabilityURL)
        return;
    m_cache.insert(cacheKey(*capabilityURL),
                   CacheEntry{false, now().addMSecs(milliseconds(m_options.negativeTTL))});
}

QCoro::Task<bool> ResponseDetailCapabilityResolver::fetchSupport(QUrl capabilityURL, QString token) {
    auto request = HTTPRequest::make(capabilityURL, QByteArrayLiteral("GET"),
                                     std::chrono::milliseconds(milliseconds(m_probeTimeout)));
    request.setBearerToken(token);
    std::optional<HTTPResponse> response;
    try {
        response = co_await HTTPExchange::send(m_session, request);
    } catch (...) {
        co_return false;
    }
    if (!response || !response->isSuccess())
        co_return false;
    try {
        const JsonReader reader = JsonReader::parse(response->body, QStringLiteral("capabilities"));
        const qint64 version = reader.requiredInt(QStringLiteral("schema"));
        const QStringList capabilities = reader.requiredStringArray(QStringLiteral("capabilities"));
        co_return version == schema&& capabilities.contains(minimalCapability);
    } catch (...) {
        co_return false;
    }
}

std::optional<QUrl> ResponseDetailCapabilityResolver::asrCapabilityURL(const QUrl& baseURL) {
    if (!baseURL.isValid())
        return std::nullopt;
    QUrl url = baseURL;
    const QString scheme = url.scheme().toLower();
    if (scheme == QStringLiteral("wss"))
        url.setScheme(QStringLiteral("https"));
    else if (scheme == QStringLiteral("ws"))
        url.setScheme(QStringLiteral("http"));
    url.setPath(QStringLiteral("/v1/capabilities"));
    url.setQuery(QString());
    url.setFragment(QString());
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QUrl ResponseDetailCapabilityResolver::orvoCapabilityURL(const QUrl& baseURL) {
    return appendingPath(baseURL, QStringLiteral("llm-proxy/v1/capabilities"));
}

bool ResponseDetailCapabilityResolver::errorPayloadIndicatesInvalidResponseDetail(const QByteArray& body) {
    if (body.isEmpty())
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return false;
    const QJsonObject top = document.object();
    QStringList texts;
    const auto collect = [&texts](const QJsonObject& object, const QStringList& keys) {
        for (const auto& key : keys) {
            const QJsonValue value = object.value(key);
            if (value.isString())
                texts.append(value.toString());
        }
    };
    collect(top, {QStringLiteral("code"), QStringLiteral("error_code"), QStringLiteral("message"),
                  QStringLiteral("error")});
    if (top.value(QStringLiteral("error")).isObject())
        collect(top.value(QStringLiteral("error")).toObject(),
                {QStringLiteral("code"), QStringLiteral("message")});
    const QJsonValue detail = top.value(QStringLiteral("detail"));
    if (detail.isObject() && detail.toObject().value(QStringLiteral("error")).isObject())
        collect(detail.toObject().value(QStringLiteral("error")).toObject(),
                {QStringLiteral("code"), QStringLiteral("message")});
    return texts.join(QLatin1Char(' ')).toLower().contains(QStringLiteral("invalid_response_detail"));
}

} // namespace CommonAuth
