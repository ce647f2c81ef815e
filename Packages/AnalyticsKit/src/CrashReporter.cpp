#include <AnalyticsKit/CrashReportClient.h>
#include <AnalyticsKit/CrashReporter.h>
#include <CommonKit/LogKit.h>

#include <QSet>

#include <array>

namespace AnalyticsKit {
namespace {

const CommonKit::LogCategory crashReporterLog{QStringLiteral("CrashReports")};

const QSet<QString>& allowedBreadcrumbCategories() {
    static const QSet<QString> categories{QStringLiteral("voice_pipeline"), QStringLiteral("network"),
                                          QStringLiteral("lifecycle"), QStringLiteral("navigation")};
    return categories;
}

// Crashes inside these, with no frame of ours, cannot be fixed by us. The last one is the runtime's
// release-and-deallocate path (the last shared owner letting go).
constexpr std::array osInternalCrashSignatures{
    "_NSCGSDisplayConfigurationColorProfileChangedNotificationHandler", "HALC_ShellObject",
    "CA::Layer::", "std::_Sp_counted_base<(__gnu_cxx::_Lock_policy)2>::_M_release"};
constexpr std::array appHangFalsePositiveSignatures{"prewarmEmojiKeyboardIfNeeded", "TIInputMode"};
constexpr std::array systemDropAppHangSignatures{"UIAccessibilitySafeCategory",
                                                 "_dyld_find_foreign_type_protocol_conformance"};
// In this order: the first one found names the hang.
constexpr std::array systemMemoryHangSignatures{"_xzm_free", "madvise"};
constexpr std::array idleRunLoopFunctionPrefixes{"mach_msg",
                                                 "__CFRunLoop",
                                                 "CFRunLoopRun",
                                                 "RunCurrentEventLoopInMode",
                                                 "ReceiveNextEventCommon",
                                                 "_BlockUntilNextEventMatchingListInModeWithFilter",
                                                 "_DPSNextEvent",
                                                 "GSEventRunModal",
                                                 "-[NSApplication ",
                                                 "-[UIApplication ",
                                                 "NSApplicationMain",
                                                 "UIApplicationMain",
                                                 "main",
                                                 "start"};

template <size_t N>
bool containsAny(const QString& text, const std::array<const char*, N>& signatures) {
    for (const char* signature : signatures) {
        if (text.contains(QLatin1String(signature)))
            return true;
    }
    return false;
}

template <size_t N>
bool startsWithAny(const QString& text, const std::array<const char*, N>& prefixes) {
    for (const char* prefix : prefixes) {
        if (text.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

// The frames of every exception; when there are none, those of every crashed thread.
QList<CrashEvent::Frame> relevantFrames(const CrashEvent& event) {
    QList<CrashEvent::Frame> frames;
    for (const CrashEvent::Exception& exception : event.exceptions) {
        if (exception.stackTrace)
            frames.append(*exception.stackTrace);
    }
    if (!frames.isEmpty())
        return frames;
    for (const CrashEvent::Thread& thread : event.threads) {
        if (thread.crashed && thread.stackTrace)
            frames.append(*thread.stackTrace);
    }
    return frames;
}

bool anyExceptionTypeContains(const CrashEvent& event, QLatin1String word) {
    for (const CrashEvent::Exception& exception : event.exceptions) {
        if (exception.type.toLower().contains(word))
            return true;
    }
    return false;
}

bool isAppHangEvent(const CrashEvent& event) {
    return anyExceptionTypeContains(event, QLatin1String("app hang"));
}

bool isFatalHang(const CrashEvent& event) {
    return event.level == CrashEvent::Level::fatal || anyExceptionTypeContains(event, QLatin1String("fatal"));
}

bool anyInApp(const QList<CrashEvent::Frame>& frames) {
    return std::any_of(frames.begin(), frames.end(),
                       [](const CrashEvent::Frame& frame) { return frame.inApp == true; });
}

template <size_t N>
bool anyFunctionContains(const QList<CrashEvent::Frame>& frames,
                         const std::array<const char*, N>& signatures) {
    return std::any_of(frames.begin(), frames.end(), [&signatures](const CrashEvent::Frame& frame) {
        return frame.function && containsAny(*frame.function, signatures);
    });
}

} // namespace

struct CrashReporter::RateLimit {
    struct Window {
        int count = 0;
        QDateTime windowStart;
    };
    std::function<QDateTime()> clock;
    std::mutex lock;
    // Keyed by "<error type>:<error stage>"; entries are never removed.
    QHash<QString, Window> errorCounts;
};

CrashReporter& CrashReporter::shared() {
    static CrashReporter* const reporter = new CrashReporter(CrashReportClient::shared());
    return *reporter;
}

CrashReporter::CrashReporter(CrashReportClient& client, std::function<QDateTime()> clock)
    : m_client(client)
    , m_rateLimit(std::make_shared<RateLimit>()) {
    m_rateLimit->clock = clock ? std::move(clock) : [] { return QDateTime::currentDateTimeUtc(); };
}

CrashReporter::~CrashReporter() = default;

void CrashReporter::configure(const Configuration& configuration) {
    if (m_isConfigured)
        return;
    CrashReportOptions options;
    options.dsn = configuration.dsn;
    options.environment = configuration.environment;
    options.release = configuration.release;
    options.dist = configuration.dist;
    options.reportsDirectory = configuration.reportsDirectory;
    options.beforeSend = [rateLimit = std::weak_ptr<RateLimit>(m_rateLimit),
                          configuration](CrashEvent event) -> std::optional<CrashEvent> {
        const std::shared_ptr<RateLimit> limit = rateLimit.lock();
        if (!limit)
            return event;
        return process(std::move(event), configuration, *limit);
    };
    if (!m_client.start(std::move(options))) {
        CommonKit::logWarning(QStringLiteral("Crash reporting is off: no usable report address"),
                              crashReporterLog);
        return;
    }
    m_client.setTag(QStringLiteral("platform"), configuration.platform);
    m_client.setTag(QStringLiteral("app_variant"), configuration.appVariant);
    m_client.setTag(QStringLiteral("app_version"), configuration.appVersion);
    m_client.setTag(QStringLiteral("build_type"), configuration.buildType);
    m_isConfigured = true;
}

bool CrashReporter::isConfigured() const {
    return m_isConfigured;
}

void CrashReporter::setAnonymousUser(const QString& authUserId, const QString& deviceId) {
    if (!m_isConfigured)
        return;
    {
        std::lock_guard lock(m_identityLock);
        m_currentAuthUserId = authUserId;
        m_currentDeviceId = deviceId;
    }
    m_client.setUser({authUserId, {{QStringLiteral("device_id"), deviceId}}});
    m_client.removeTag(QStringLiteral("platform_user_id"));
}

void CrashReporter::setAccountUser(const QString& platformUserId, const std::optional<QString>& authUserId,
                                   const std::optional<QString>& deviceId) {
    if (!m_isConfigured)
        return;
    std::optional<QString> storedAuthUserId;
    std::optional<QString> storedDeviceId;
    {
        std::lock_guard lock(m_identityLock);
        if (authUserId)
            m_currentAuthUserId = authUserId;
        if (deviceId)
            m_currentDeviceId = deviceId;
        storedAuthUserId = m_currentAuthUserId;
        storedDeviceId = m_currentDeviceId;
    }
    CrashEvent::User user{platformUserId, {{QStringLiteral("platform_user_id"), platformUserId}}};
    if (storedAuthUserId)
        user.data.insert(QStringLiteral("auth_user_id"), *storedAuthUserId);
    if (storedDeviceId)
        user.data.insert(QStringLiteral("device_id"), *storedDeviceId);
    m_client.setUser(user);
    m_client.setTag(QStringLiteral("platform_user_id"), platformUserId);
}

void CrashReporter::clearIdentity() {
    if (!m_isConfigured)
        return;
    {
        std::lock_guard lock(m_identityLock);
        m_currentAuthUserId.reset();
        m_currentDeviceId.reset();
    }
    m_client.clearUser();
    m_client.removeTag(QStringLiteral("platform_user_id"));
}

void CrashReporter::setTag(const QString& key, const QString& value) {
    if (!m_isConfigured)
        return;
    m_client.setTag(key, value);
}

void CrashReporter::captureError(const std::exception& error, const QString& errorType,
                                 const QString& errorStage, const QMap<QString, QString>& tags,
                                 const QVariantMap& extras) {
    if (!m_isConfigured)
        return;
    QMap<QString, QString> eventTags{{QStringLiteral("error_type"), errorType},
                                     {QStringLiteral("error_stage"), errorStage}};
    eventTags.insert(tags);
    m_client.captureError(error, eventTags, extras);
}

void CrashReporter::addBreadcrumb(const QString& category, const QString& message, CrashEvent::Level level,
                                  const std::optional<QVariantMap>& data) {
    if (!m_isConfigured)
        return;
    m_client.addBreadcrumb({QDateTime::currentDateTimeUtc(), category, message, level, data});
}

std::optional<CrashEvent> CrashReporter::beforeSend(CrashEvent event, const Configuration& configuration) {
    return process(std::move(event), configuration, *m_rateLimit);
}

std::optional<CrashEvent> CrashReporter::process(CrashEvent event, const Configuration& configuration,
                                                 RateLimit& rateLimit) {
    // Noise is judged on the event as it came; the rate limit on the scrubbed one.
    if (isNoiseEvent(event, configuration.buildType))
        return std::nullopt;
    tagSystemMemoryHangIfNeeded(event);
    CrashEvent scrubbed = scrubEvent(std::move(event), configuration.privacyPolicy);
    if (shouldRateLimit(scrubbed, rateLimit))
        return std::nullopt;
    return scrubbed;
}

bool CrashReporter::isNoiseEvent(const CrashEvent& event, const QString& buildType) {
    if (buildType == QLatin1String("simulator"))
        return true;
    const QList<CrashEvent::Frame> frames = relevantFrames(event);
    if (frames.isEmpty() || anyInApp(frames))
        return false;
    if (!isAppHangEvent(event))
        return anyFunctionContains(frames, osInternalCrashSignatures);
    if (isFatalHang(event))
        return false;
    if (anyFunctionContains(frames, appHangFalsePositiveSignatures))
        return true;
    // The main thread was idle, waiting for its next event.
    const bool idle = std::all_of(frames.begin(), frames.end(), [](const CrashEvent::Frame& frame) {
        return !frame.function || frame.function->isEmpty() ||
               startsWithAny(*frame.function, idleRunLoopFunctionPrefixes);
    });
    if (idle)
        return true;
    return anyFunctionContains(frames, systemDropAppHangSignatures);
}

void CrashReporter::tagSystemMemoryHangIfNeeded(CrashEvent& event) {
    if (!isAppHangEvent(event) || isFatalHang(event))
        return;
    const QList<CrashEvent::Frame> frames = relevantFrames(event);
    if (frames.isEmpty() || anyInApp(frames))
        return;
    for (const char* signature : systemMemoryHangSignatures) {
        if (anyFunctionContains(frames, std::array<const char*, 1>{signature})) {
            event.fingerprint = QStringList{QStringLiteral("system-memory-hang"), QLatin1String(signature)};
            QMap<QString, QString> tags = event.tags.value_or(QMap<QString, QString>());
            tags.insert(QStringLiteral("noise.category"), QStringLiteral("system_memory_hang"));
            event.tags = tags;
            return;
        }
    }
}

CrashEvent CrashReporter::scrubEvent(CrashEvent event, AnalyticsPrivacyPolicy privacyPolicy) {
    const bool production = privacyPolicy == AnalyticsPrivacyPolicy::production;
    event.message.reset();
    event.serverName.reset();
    if (production) {
        event.user.reset();
        event.tags = privacyPolicy.sanitizeCrashReportTags(event.tags.value_or(QMap<QString, QString>()));
        event.extras = privacyPolicy.sanitizeCrashReportExtras(event.extras.value_or(QVariantMap()));
    }
    for (CrashEvent::Exception& exception : event.exceptions)
        exception.value = QStringLiteral("[scrubbed]");

    QList<CrashEvent::Breadcrumb> kept;
    for (CrashEvent::Breadcrumb& breadcrumb : event.breadcrumbs) {
        if (!allowedBreadcrumbCategories().contains(breadcrumb.category))
            continue;
        if (production) {
            breadcrumb.message.reset();
            breadcrumb.data =
                privacyPolicy.sanitizeCrashReportBreadcrumbData(breadcrumb.data.value_or(QVariantMap()));
        }
        kept.append(std::move(breadcrumb));
    }
    event.breadcrumbs = kept;
    return event;
}

bool CrashReporter::shouldRateLimit(const CrashEvent& event, RateLimit& rateLimit) {
    if (!event.tags)
        return false;
    const auto type = event.tags->constFind(QStringLiteral("error_type"));
    const auto stage = event.tags->constFind(QStringLiteral("error_stage"));
    if (type == event.tags->constEnd() || stage == event.tags->constEnd())
        return false;
    if (*type == QLatin1String("no_speech"))
        return true;

    const QString key = *type + QLatin1Char(':') + *stage;
    const QDateTime now = rateLimit.clock();
    std::lock_guard lock(rateLimit.lock);
    auto window = rateLimit.errorCounts.find(key);
    if (window == rateLimit.errorCounts.end()) {
        rateLimit.errorCounts.insert(key, {1, now});
        return false;
    }
    if (window->windowStart.msecsTo(now) > qint64(windowDurationSeconds) * 1000) {
        *window = {1, now};
        return false;
    }
    if (window->count >= maxErrorsPerWindow)
        return true;
    ++window->count;
    return false;
}

} // namespace AnalyticsKit
