#pragma once

#include <AnalyticsKit/AnalyticsEvent.h>
#include <AnalyticsKit/AnalyticsProvider.h>

#include <QObject>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace AnalyticsKit {

// The one entry point for product analytics. Fans every call out to its back ends in registration order.
// The opt-out switch keeps events, screens, identity and properties from reaching them, while flag
// questions, reloads, identity reads and resets keep working. The facade never filters or rewrites an
// event; privacy filtering happens inside the product-analytics back end.
//
// Used from the main thread; code elsewhere goes through the free functions of AnalyticsFunctions.h.
class Analytics : public QObject {
    Q_OBJECT

public:
    // The process-wide instance, created on first use.
    static Analytics& shared();

    Analytics() = default;

    // Replaces every back end (the old ones get no further call), then configures each new one in order.
    void configure(std::vector<std::shared_ptr<AnalyticsProvider>> providers);
    void addProvider(std::shared_ptr<AnalyticsProvider> provider);
    std::vector<std::shared_ptr<AnalyticsProvider>> providers() const;

    void setEnabled(bool enabled);
    bool isAnalyticsEnabled() const { return m_isEnabled; }

    // Guarded by the switch.
    void track(const AnalyticsEvent& event);
    void track(const QString& name, const std::optional<QVariantMap>& parameters = {});
    void setUserId(const std::optional<QString>& userId);
    void setUserProperty(const std::optional<QString>& value, const QString& name);
    // An empty map reaches nobody.
    void setUserProperties(const QMap<QString, QString>& properties);
    void setPersonPropertiesForFlags(const QVariantMap& properties);
    // Reaches only the product-analytics back ends.
    void registerSuperProperties(const QVariantMap& properties);
    void logScreen(const QString& name, const std::optional<QString>& className = {});
    void trackButtonTap(const QString& name, const std::optional<QString>& screen = {});
    void trackFeatureUsed(const QString& name, const std::optional<QVariantMap>& details = {});
    void trackError(const QString& type, const QString& message,
                    const std::optional<QVariantMap>& details = {});
    // "error_message" is the error's user-facing description.
    void trackError(const std::exception& error, const QString& type);

    // Not guarded by the switch. The first back end with an answer wins.
    std::optional<QVariant> featureFlag(const QString& key) const;
    std::optional<QString> featureFlagString(const QString& key) const;
    std::optional<bool> featureFlagBool(const QString& key) const;
    bool isFeatureEnabled(const QString& key) const;
    void reloadFeatureFlags();
    // When every back end has reloaded: featureFlagsDidUpdate() on the main thread, then `completion` on a
    // later turn of the main thread. A back end that never completes holds both back.
    void reloadFeatureFlags(std::function<void()> completion);
    std::optional<QString> distinctId() const;
    bool isIdentified() const;
    void reset();

    // Emits featureFlagsDidUpdate() on the main thread; back ends call it when fresh flags arrive.
    void postFeatureFlagsDidUpdate();

Q_SIGNALS:
    // Feature flags were (re)loaded ("AnalyticsKit.featureFlagsDidUpdate"). Emitted on the main thread.
    void featureFlagsDidUpdate();

private:
    // Back ends to call for a guarded operation: none while switched off.
    std::vector<std::shared_ptr<AnalyticsProvider>> enabledProviders() const;

    // Guards the list only; back ends are called outside it.
    mutable std::mutex m_lock;
    std::vector<std::shared_ptr<AnalyticsProvider>> m_providers;
    std::atomic<bool> m_isEnabled = true;
};

} // namespace AnalyticsKit
