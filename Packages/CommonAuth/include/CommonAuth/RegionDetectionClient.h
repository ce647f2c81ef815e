#pragma once

#include <CommonAuth/RegionDetectionResult.h>
#include <CommonAuth/StorageRegion.h>
#include <CommonKit/Completion.h>
#include <CommonSettings/UserDefaults.h>

#include <QCoroTask>
#include <QDateTime>
#include <QMap>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace CommonAuth {

// Which regional side of temporary storage this device uses: the location lookup's country first, else
// the faster of two ping endpoints (cn keeps a 20 % margin), else the locale. Answers at once from memory,
// then from the stored record, then from the locale; detects again after repeated upload failures or
// consecutive slow uploads, at most once per cooldown for both triggers together. A detection never fails;
// one runs at a time and later callers join it. Main thread.
class RegionDetectionClient : public QObject {
    Q_OBJECT

public:
    using BaseURLProvider = std::function<std::optional<QUrl>()>;
    using Clock = std::function<QDateTime()>;

    static constexpr std::chrono::milliseconds geoIPTimeout{10'000};
    static constexpr std::chrono::milliseconds pingTimeout{5'000};
    static constexpr qint64 failureThreshold = 3;
    static constexpr double redetectionCooldown = 300;
    static constexpr double slowUploadThreshold = 3;
    static constexpr qint64 slowUploadConsecutiveLimit = 2;

    static RegionDetectionClient& shared();
    // The primary service base address: the location lookup's base when no provider gives one.
    static QUrl defaultGeoIPBaseURL();

    // `defaults` keeps the record (the program's standard defaults); `now` is the clock of the cooldown
    // and of the results' dates.
    explicit RegionDetectionClient(
        QNetworkAccessManager& session,
        CommonSettings::UserDefaults& defaults = CommonSettings::UserDefaults::standard(), Clock now = {},
        QObject* parent = nullptr);

    void setCustomBaseURLProvider(BaseURLProvider provider) { m_customBaseURLProvider = std::move(provider); }
    const BaseURLProvider& customBaseURLProvider() const { return m_customBaseURLProvider; }
    // The base address followed by "region".
    QUrl geoIPURL() const;

    // Never fails, never sends, never starts a detection.
    StorageRegion currentRegion();
    void refreshInBackground();
    // Runs a detection or joins the running one. Fails only with CommonKit::CancelledError when the client
    // went away first.
    QCoro::Task<RegionDetectionResult> refreshAndWait();
    void reportFailure();
    void reportUploadDuration(double seconds);
    void reportSuccess();
    void invalidateCache();

    // Decides from the two probes; both absent gives the locale rule with `fallback`.
    static std::pair<StorageRegion, RegionDetectionMethod>
    determineRegion(std::optional<qint64> cnLatencyMs, std::optional<qint64> globalLatencyMs);

    std::optional<RegionDetectionResult> cachedResult() const { return m_cachedResult; }
    qint64 failureCount() const { return m_failureCount; }
    qint64 slowUploadCount() const { return m_slowUploadCount; }
    std::optional<QDateTime> lastRedetectionTime() const { return m_lastRedetectionTime; }
    bool isDetecting() const { return static_cast<bool>(m_detection); }

    // For tests: the ping addresses and the request time-outs.
    void setEndpoints(QMap<StorageRegion, QUrl> endpoints) { m_endpoints = std::move(endpoints); }
    const QMap<StorageRegion, QUrl>& endpoints() const { return m_endpoints; }
    void setTimeouts(std::chrono::milliseconds geoIP, std::chrono::milliseconds ping);

private:
    QDateTime now() const;
    std::optional<RegionDetectionResult> loadCachedResult() const;
    void saveCachedResult(const RegionDetectionResult& result);
    bool cooldownPassed() const;
    void startRedetection(bool slowUpload);
    QCoro::Task<RegionDetectionResult> performDetection();
    QCoro::Task<std::optional<std::pair<StorageRegion, QString>>> fetchGeoIPRegion();
    QCoro::Task<std::optional<qint64>> measureLatency(StorageRegion region);

    QNetworkAccessManager& m_session;
    CommonSettings::UserDefaults& m_defaults;
    Clock m_now;
    BaseURLProvider m_customBaseURLProvider;
    std::chrono::milliseconds m_geoIPTimeout = geoIPTimeout;
    std::chrono::milliseconds m_pingTimeout = pingTimeout;
    QMap<StorageRegion, QUrl> m_endpoints;
    qint64 m_failureCount = 0;
    std::optional<QDateTime> m_lastRedetectionTime;
    qint64 m_slowUploadCount = 0;
    std::optional<RegionDetectionResult> m_cachedResult;
    std::shared_ptr<CommonKit::Completion<RegionDetectionResult>> m_detection;
};

} // namespace CommonAuth
