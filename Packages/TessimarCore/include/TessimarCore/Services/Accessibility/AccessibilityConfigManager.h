#pragma once

#include <TessimarCore/Models/AccessibilityConfig.h>

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <chrono>
#include <functional>

namespace TessimarCore {

// The accessibility policy in force in the helper: the built-in policy, replaced by a policy cached on
// disk ("accessibility_config.json" with "accessibility_config_meta.json" in the "OrvoKeyboard" folder of
// the user's data folder) when one can be read. A cache that cannot be read or decoded is deleted.
// Nothing fetches a remote policy yet: the refresh step only logs. Main thread only.
class AccessibilityConfigManager {
public:
    using Clock = std::function<QDateTime()>;

    static constexpr std::chrono::seconds cacheExpiration{86400};

    static AccessibilityConfigManager& shared();
    // The cache folder is "<data folder>/OrvoKeyboard" unless given.
    explicit AccessibilityConfigManager(QString cacheFolder = defaultCacheFolder(),
                                        Clock now = &QDateTime::currentDateTimeUtc);

    static QString defaultCacheFolder();
    QString configPath() const;
    QString metaPath() const;

    const AccessibilityConfig& config() const { return m_config; }
    const AccessibilityConfig& localDefault() const { return m_localDefault; }

    // Reads the cache again and refreshes it when its metadata is missing or 24 hours old.
    QCoro::Task<> loadConfig();

    bool shouldCollectContext(const QString& bundleId, const std::optional<QString>& url) const {
        return m_config.shouldCollectContext(bundleId, url);
    }
    bool shouldAttemptInsert(const QString& bundleId, const std::optional<QString>& url,
                             bool isEditable) const {
        return m_config.shouldAttemptInsert(bundleId, url, isEditable);
    }
    bool isAppWhitelisted(const QString& bundleId) const { return m_config.app.isWhitelisted(bundleId); }
    bool isAppBlacklisted(const QString& bundleId) const { return m_config.app.isBlacklisted(bundleId); }

private:
    std::optional<AccessibilityConfig> readCache();
    void apply(const std::optional<AccessibilityConfig>& cached);
    bool isMetadataFresh() const;

    QString m_cacheFolder;
    Clock m_now;
    const AccessibilityConfig m_localDefault = AccessibilityConfig::builtIn();
    AccessibilityConfig m_config = AccessibilityConfig::builtIn();
};

} // namespace TessimarCore
