#pragma once

#include <CommonAuth/BackendResponseDetail.h>
#include <CommonAuth/BackendResponseDetailPolicy.h>

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace CommonAuth {

// Whether the service behind a capabilities address understands the minimal response detail, and which
// detail a request should name. One probe per address, answers cached for a while (a slow probe shortens
// its answer's life), and a client's report that the service rejected the detail wins over any positive
// answer for the negative lifetime. Every failure reads as "not supported"; nothing is thrown or logged.
// Lives on the main thread; several probes may run at once.
class ResponseDetailCapabilityResolver : public QObject {
    Q_OBJECT

public:
    struct Options {
        double positiveTTL = 300; // seconds a positive answer is trusted
        double negativeTTL = 60;  // seconds a negative answer is trusted
    };
    struct CacheEntry {
        bool supported = false;
        // Fresh while strictly later than the clock.
        QDateTime expiresAt;
    };
    using Clock = std::function<QDateTime()>;
    using PolicyProvider = std::function<BackendResponseDetailPolicy()>;

    static inline const QString minimalCapability = QStringLiteral("orvo.response_detail.minimal");
    static constexpr int schema = 1;
    static constexpr double defaultProbeTimeout = 1.0;

    // 300 s / 60 s, the wall clock.
    static ResponseDetailCapabilityResolver& shared();

    ResponseDetailCapabilityResolver(QNetworkAccessManager& session, Options options, Clock now = {},
                                     QObject* parent = nullptr);

    // The process-wide policy; by default `minimal`. Safe from any thread; the provider is called outside
    // the lock.
    static PolicyProvider policyProvider();
    static void setPolicyProvider(PolicyProvider provider);

    // Seconds; never below 0.1 (a value of 0.1 or less, or not a number, gives 0.1).
    void setProbeTimeout(double seconds);
    double probeTimeout() const { return m_probeTimeout; }

    QCoro::Task<std::optional<BackendResponseDetail>>
    negotiatedResponseDetail(std::optional<QUrl> capabilityURL, QString token);
    QCoro::Task<bool> supportsMinimalResponseDetail(std::optional<QUrl> capabilityURL, QString token);
    void markMinimalResponseDetailUnsupported(const std::optional<QUrl>& capabilityURL);

    // The streaming speech host's capabilities address: ws/wss become http/https, the path
    // "/v1/capabilities", no query or fragment.
    static std::optional<QUrl> asrCapabilityURL(const QUrl& baseURL);
    // `baseURL` with "llm-proxy/v1/capabilities" appended.
    static QUrl orvoCapabilityURL(const QUrl& baseURL);
    // Whether an error reply's body complains about the response detail.
    static bool errorPayloadIndicatesInvalidResponseDetail(const QByteArray& body);

private:
    QDateTime now() const;
    static QString cacheKey(const QUrl& url);
    std::optional<CacheEntry> freshEntry(const QUrl& url, const QDateTime& at) const;
    bool cachedUnsupported(const std::optional<QUrl>& capabilityURL) const;
    QCoro::Task<bool> fetchSupport(QUrl capabilityURL, QString token);

    QNetworkAccessManager& m_session;
    const Options m_options;
    Clock m_now;
    QHash<QString, CacheEntry> m_cache;
    double m_probeTimeout = defaultProbeTimeout;
};

} // namespace CommonAuth
