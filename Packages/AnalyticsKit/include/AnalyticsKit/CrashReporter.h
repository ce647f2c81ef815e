#pragma once

#include <AnalyticsKit/AnalyticsPrivacyPolicy.h>
#include <AnalyticsKit/CrashEvent.h>

#include <QDateTime>
#include <QHash>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace AnalyticsKit {

class CrashReportClient;

// The programs' one door to crash and error reporting. Starts the client with the build's identity,
// keeps the user identity in step with sign-in and sign-out, reports non-fatal errors with their
// classification, and decides in the client's before-send hook what may leave the program: noise is
// dropped, hangs in system memory management are grouped, personal content is scrubbed by the privacy
// policy, and repeated errors are rate-limited (at most five per error type and stage in 300 s;
// "no_speech" never). Every operation but configure() does nothing until configured.
class CrashReporter {
public:
    struct Configuration {
        QString dsn;
        QString environment;
        QString release;
        QString dist;
        QString platform;
        QString appVariant;
        QString appVersion;
        QString buildType;
        AnalyticsPrivacyPolicy privacyPolicy = AnalyticsPrivacyPolicy::production;
        // Where reports wait; the client's default folder when empty.
        QString reportsDirectory;
    };

    static CrashReporter& shared();

    // `clock` stands in for the current time in the rate limit.
    explicit CrashReporter(CrashReportClient& client, std::function<QDateTime()> clock = {});
    ~CrashReporter();

    // Once; later calls are ignored.
    void configure(const Configuration& configuration);
    bool isConfigured() const;

    void setAnonymousUser(const QString& authUserId, const QString& deviceId);
    // Identifiers left out keep their stored values.
    void setAccountUser(const QString& platformUserId, const std::optional<QString>& authUserId = {},
                        const std::optional<QString>& deviceId = {});
    void clearIdentity();
    void setTag(const QString& key, const QString& value);

    // A non-fatal report tagged "error_type" and "error_stage" (tags given here replace them).
    void captureError(const std::exception& error, const QString& errorType, const QString& errorStage,
                      const QMap<QString, QString>& tags = {}, const QVariantMap& extras = {});
    // Every category is accepted here; the before-send hook keeps only the allowed ones.
    void addBreadcrumb(const QString& category, const QString& message, CrashEvent::Level level,
                       const std::optional<QVariantMap>& data = {});

    // The before-send hook: the event to send, or nothing to drop it.
    std::optional<CrashEvent> beforeSend(CrashEvent event, const Configuration& configuration);

    // The rate limit's window.
    static constexpr int maxErrorsPerWindow = 5;
    static constexpr int windowDurationSeconds = 300;

private:
    struct RateLimit;

    static std::optional<CrashEvent> process(CrashEvent event, const Configuration& configuration,
                                             RateLimit& rateLimit);
    static bool isNoiseEvent(const CrashEvent& event, const QString& buildType);
    static void tagSystemMemoryHangIfNeeded(CrashEvent& event);
    static CrashEvent scrubEvent(CrashEvent event, AnalyticsPrivacyPolicy privacyPolicy);
    static bool shouldRateLimit(const CrashEvent& event, RateLimit& rateLimit);

    CrashReportClient& m_client;
    // Shared with the client's hook, which holds it weakly.
    std::shared_ptr<RateLimit> m_rateLimit;
    std::atomic<bool> m_isConfigured = false;

    std::mutex m_identityLock;
    std::optional<QString> m_currentAuthUserId;
    std::optional<QString> m_currentDeviceId;
};

} // namespace AnalyticsKit
