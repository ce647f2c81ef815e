#include "ServiceClientSupport.h"

#include <CommonAuth/CachedRegionResult.h>
#include <CommonAuth/GeoIPResponse.h>
#include <CommonAuth/HTTPExchange.h>
#include <CommonAuth/RegionDetectionClient.h>
#include <CommonAuth/ServiceClientDefaults.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/TaskLauncher.h>

#include <QElapsedTimer>
#include <QJsonDocument>

namespace CommonAuth {

using namespace ServiceClientSupport;

namespace {

const CommonKit::LogCategory regionDetectionClientLog{QStringLiteral("RegionDetection")};

QString latencyText(const std::optional<qint64>& latency) {
    return latency ? QString::number(*latency) : QStringLiteral("timeout");
}

} // namespace

RegionDetectionClient& RegionDetectionClient::shared() {
    static auto* instance = new RegionDetectionClient(
        sharedSession(), CommonSettings::UserDefaults::standard(), {}, QCoreApplication::instance());
    return *instance;
}

QUrl RegionDetectionClient::defaultGeoIPBaseURL() {
    return ServiceClientDefaults::primaryServiceBaseURL();
}

RegionDetectionClient::RegionDetectionClient(QNetworkAccessManager& session,
                                             CommonSettings::UserDefaults& defaults, Clock now,
                                             QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_defaults(defaults)
    , m_now(std::move(now))
    , m_endpoints{{StorageRegion::cn, ServiceClientDefaults::cnPingEndpoint()},
                  {StorageRegion::global, ServiceClientDefaults::globalPingEndpoint()}} {}

void RegionDetectionClient::setTimeouts(std::chrono::milliseconds geoIP, std::chrono::milliseconds ping) {
    m_geoIPTimeout = geoIP;
    m_pingTimeout = ping;
}

QDateTime RegionDetectionClient::now() const {
    return m_now ? m_now() : QDateTime::currentDateTimeUtc();
}

QUrl RegionDetectionClient::geoIPURL() const {
    std::optional<QUrl> base;
    if (m_customBaseURLProvider)
        base = m_customBaseURLProvider();
    return appendingPath(base ? *base : defaultGeoIPBaseURL(), QStringLiteral("region"));
}

StorageRegion RegionDetectionClient::currentRegion() {
    if (m_cachedResult)
        return m_cachedResult->region;
    if (auto loaded = loadCachedResult()) {
        m_cachedResult = loaded;
        return loaded->region;
    }
    return defaultStorageRegion();
}

std::optional<RegionDetectionResult> RegionDetectionClient::loadCachedResult() const {
    const auto data = m_defaults.data(CachedRegionResult::defaultsKey);
    if (!data)
        return std::nullopt;
    try {
        const auto record = decodeJson<CachedRegionResult>(*data, QStringLiteral("cached region"));
        return RegionDetectionResult{record.region,
                                     RegionDetectionMethod::cached,
                                     record.cnLatencyMs,
                                     record.globalLatencyMs,
                                     record.detectedAt,
                                     record.countryCode,
                                     true};
    } catch (const std::exception& error) {
        CommonKit::logDebug(QStringLiteral("Failed to decode cached region: ") +
                                CommonKit::describeError(error),
                            regionDetectionClientLog);
        return std::nullopt;
    }
}

void RegionDetectionClient::saveCachedResult(const RegionDetectionResult& result) {
    const QByteArray bytes =
        QJsonDocument(CachedRegionResult::from(result).toJson()).toJson(QJsonDocument::Compact);
    m_defaults.set(bytes, CachedRegionResult::defaultsKey);
    CommonKit::logDebug(QStringLiteral("Region cache saved"), regionDetectionClientLog);
}

void RegionDetectionClient::invalidateCache() {
    m_cachedResult.reset();
    m_defaults.removeObject(CachedRegionResult::defaultsKey);
    CommonKit::logDebug(QStringLiteral("Region cache invalidated"), regionDetectionClientLog);
}

void RegionDetectionClient::refreshInBackground() {
    QPointer<RegionDetectionClient> self(this);
    CommonKit::launch(this, [self](CommonKit::CancellationToken) -> QCoro::Task<> {
        if (!self)
            co_return;
        try {
            co_await self->refreshAndWait();
        } catch (const std::exception& error) {
            CommonKit::logDebug(QStringLiteral("Background refresh failed: ") +
                                    CommonKit::describeError(error),
                                regionDetectionClientLog);
        }
    });
}

QCoro::Task<RegionDetectionResult> RegionDetectionClient::refreshAndWait() {
    if (m_detection) {
        auto running = m_detection;
        co_return co_await CommonKit::awaitCompletion(running);
    }
    auto detection = std::make_shared<CommonKit::Completion<RegionDetectionResult>>();
    m_detection = detection;
    QPointer<RegionDetectionClient> self(this);
    try {
        RegionDetectionResult result = co_await performDetection();
        ensureAlive(self);
        m_detection.reset();
        m_cachedResult = result;
        saveCachedResult(result);
        detection->resolve(result);
        co_return result;
    } catch (...) {
        if (self && m_detection == detection)
            m_detection.reset();
        detection->fail(std::current_exception());
        throw;
    }
}

QCoro::Task<RegionDetectionResult> RegionDetectionClient::performDetection() {
    CommonKit::logInfo(QStringLiteral("Starting region detection..."), regionDetectionClientLog);
    QPointer<RegionDetectionClient> self(this);
    const auto geoIP = co_await fetchGeoIPRegion();
    ensureAlive(self);
    if (geoIP) {
        CommonKit::logInfo(QStringLiteral("GeoIP detected: ") + geoIP->second + QStringLiteral(" -> ") +
                               storageRegionRawValue(geoIP->first),
                           regionDetectionClientLog);
        co_return RegionDetectionResult{
            geoIP->first, RegionDetectionMethod::geoip, std::nullopt, std::nullopt, now(), geoIP->second,
            false};
    }
    CommonKit::logDebug(QStringLiteral("GeoIP unavailable, falling back to latency pings"),
                        regionDetectionClientLog);

    // Both probes run at once; the waits overlap.
    auto cnProbe = measureLatency(StorageRegion::cn);
    auto globalProbe = measureLatency(StorageRegion::global);
    const auto cnLatency = co_await cnProbe;
    const auto globalLatency = co_await globalProbe;
    ensureAlive(self);
    CommonKit::logDebug(QStringLiteral("Latency - CN: ") + latencyText(cnLatency) +
                            QStringLiteral(", Global: ") + latencyText(globalLatency),
                        regionDetectionClientLog);
    const auto [region, method] = determineRegion(cnLatency, globalLatency);
    CommonKit::logInfo(QStringLiteral("Region detected: ") + storageRegionRawValue(region) +
                           QStringLiteral(" (method: ") + regionDetectionMethodRawValue(method) +
                           QLatin1Char(')'),
                       regionDetectionClientLog);
    co_return RegionDetectionResult{region, method, cnLatency, globalLatency, now(), std::nullopt, false};
}

QCoro::Task<std::optional<std::pair<StorageRegion, QString>>> RegionDetectionClient::fetchGeoIPRegion() {
    std::optional<HTTPResponse> response;
    try {
        response = co_await HTTPExchange::send(
            m_session, HTTPRequest::make(geoIPURL(), QByteArrayLiteral("GET"), m_geoIPTimeout));
    } catch (const std::exception& error) {
        CommonKit::logDebug(QStringLiteral("GeoIP fetch failed: ") + CommonKit::describeError(error),
                            regionDetectionClientLog);
        co_return std::nullopt;
    }
    if (!response || response->statusCode != 200)
        co_return std::nullopt;
    GeoIPResponse geoIP;
    try {
        geoIP = decodeJson<GeoIPResponse>(response->body, QStringLiteral("GeoIP reply"));
    } catch (const std::exception& error) {
        CommonKit::logDebug(QStringLiteral("GeoIP fetch failed: ") + CommonKit::describeError(error),
                            regionDetectionClientLog);
        co_return std::nullopt;
    }
    if (!geoIP.countryCode || geoIP.countryCode->isEmpty()) {
        CommonKit::logDebug(QStringLiteral("GeoIP returned null country_code"), regionDetectionClientLog);
        co_return std::nullopt;
    }
    const StorageRegion region =
        geoIP.countryCode->toUpper() == QStringLiteral("CN") ? StorageRegion::cn : StorageRegion::global;
    co_return std::make_pair(region, *geoIP.countryCode);
}

QCoro::Task<std::optional<qint64>> RegionDetectionClient::measureLatency(StorageRegion region) {
    const auto endpoint = m_endpoints.constFind(region);
    if (endpoint == m_endpoints.constEnd())
        co_return std::nullopt;
    const auto request = HTTPRequest::make(*endpoint, QByteArrayLiteral("GET"), m_pingTimeout);
    QElapsedTimer elapsed;
    elapsed.start();
    std::optional<HTTPResponse> response;
    try {
        response = co_await HTTPExchange::send(m_session, request);
    } catch (const std::exception& error) {
        CommonKit::logDebug(QStringLiteral("Ping failed for ") + storageRegionRawValue(region) +
                                QStringLiteral(": ") + CommonKit::describeError(error),
                            regionDetectionClientLog);
        co_return std::nullopt;
    }
    if (!response || !response->isSuccess())
        co_return std::nullopt;
    co_return elapsed.elapsed();
}

std::pair<StorageRegion, RegionDetectionMethod>
RegionDetectionClient::determineRegion(std::optional<qint64> cnLatencyMs,
                                       std::optional<qint64> globalLatencyMs) {
    if (!cnLatencyMs && !globalLatencyMs) {
        CommonKit::logDebug(QStringLiteral("Both endpoints failed, falling back to device inference"),
                            regionDetectionClientLog);
        return {defaultStorageRegion(), RegionDetectionMethod::fallback};
    }
    if (!cnLatencyMs)
        return {StorageRegion::global, RegionDetectionMethod::latency};
    if (!globalLatencyMs)
        return {StorageRegion::cn, RegionDetectionMethod::latency};
    const double cn = double(*cnLatencyMs);
    const double global = double(*globalLatencyMs);
    if (cn < 1.2 * global)
        return {StorageRegion::cn, RegionDetectionMethod::latency};
    if (global < 1.2 * cn)
        return {StorageRegion::global, RegionDetectionMethod::latency};
    return {defaultStorageRegion(), RegionDetectionMethod::device};
}

bool RegionDetectionClient::cooldownPassed() const {
    return !m_lastRedetectionTime ||
           double(m_lastRedetectionTime->msecsTo(now())) / 1000.0 > redetectionCooldown;
}

void RegionDetectionClient::startRedetection(bool slowUpload) {
    m_lastRedetectionTime = now();
    invalidateCache();
    QPointer<RegionDetectionClient> self(this);
    CommonKit::launch(this, [self, slowUpload](CommonKit::CancellationToken) -> QCoro::Task<> {
        if (!self)
            co_return;
        try {
            const auto result = co_await self->refreshAndWait();
            CommonKit::logInfo((slowUpload
                                    ? QStringLiteral("Re-detection completed (slow upload). New region: ")
                                    : QStringLiteral("Re-detection completed. New region: ")) +
                                   storageRegionRawValue(result.region),
                               regionDetectionClientLog);
        } catch (const std::exception& error) {
            CommonKit::logError(QStringLiteral("Re-detection failed: ") + CommonKit::describeError(error),
                                regionDetectionClientLog);
        }
    });
}

void RegionDetectionClient::reportFailure() {
    ++m_failureCount;
    CommonKit::logDebug(
        QStringLiteral("Upload failure reported. Count: %1/%2").arg(m_failureCount).arg(failureThreshold),
        regionDetectionClientLog);
    if (m_failureCount < failureThreshold || !cooldownPassed())
        return;
    CommonKit::logInfo(QStringLiteral("Failure threshold reached. Triggering region re-detection."),
                       regionDetectionClientLog);
    m_failureCount = 0;
    startRedetection(false);
}

void RegionDetectionClient::reportUploadDuration(double seconds) {
    if (!(seconds >= slowUploadThreshold)) {
        m_slowUploadCount = 0;
        return;
    }
    ++m_slowUploadCount;
    CommonKit::logDebug(QStringLiteral("Slow upload detected (%1s). Count: %2/%3")
                            .arg(seconds, 0, 'f', 1)
                            .arg(m_slowUploadCount)
                            .arg(slowUploadConsecutiveLimit),
                        regionDetectionClientLog);
    if (m_slowUploadCount < slowUploadConsecutiveLimit || !cooldownPassed())
        return;
    CommonKit::logInfo(QStringLiteral("Consecutive slow uploads. Triggering region re-detection."),
                       regionDetectionClientLog);
    m_slowUploadCount = 0;
    startRedetection(true);
}

void RegionDetectionClient::reportSuccess() {
    if (m_failureCount <= 0)
        return;
    CommonKit::logDebug(QStringLiteral("Upload success. Resetting failure count."), regionDetectionClientLog);
    m_failureCount = 0;
}

} // namespace CommonAuth
