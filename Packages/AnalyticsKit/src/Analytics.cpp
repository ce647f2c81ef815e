#include "MainThread.h"

#include <AnalyticsKit/Analytics.h>
#include <AnalyticsKit/ProductAnalyticsProvider.h>
#include <CommonKit/LogKit.h>

#include <QPointer>

namespace AnalyticsKit {

Analytics& Analytics::shared() {
    // Never destroyed: callers may still reach it while the program shuts down.
    static Analytics* const instance = new Analytics;
    return *instance;
}

void Analytics::configure(std::vector<std::shared_ptr<AnalyticsProvider>> providers) {
    {
        std::lock_guard lock(m_lock);
        m_providers = providers;
    }
    for (const auto& provider : providers)
        provider->configure();
}

void Analytics::addProvider(std::shared_ptr<AnalyticsProvider> provider) {
    {
        std::lock_guard lock(m_lock);
        m_providers.push_back(provider);
    }
    provider->configure();
}

std::vector<std::shared_ptr<AnalyticsProvider>> Analytics::providers() const {
    std::lock_guard lock(m_lock);
    return m_providers;
}

std::vector<std::shared_ptr<AnalyticsProvider>> Analytics::enabledProviders() const {
    if (!m_isEnabled)
        return {};
    return providers();
}

void Analytics::setEnabled(bool enabled) {
    m_isEnabled = enabled;
}

void Analytics::track(const AnalyticsEvent& event) {
    for (const auto& provider : enabledProviders())
        provider->track(event);
}

void Analytics::track(const QString& name, const std::optional<QVariantMap>& parameters) {
    if (!m_isEnabled)
        return;
    track(AnalyticsEvent(name, parameters, QDateTime::currentDateTimeUtc()));
}

void Analytics::setUserId(const std::optional<QString>& userId) {
    for (const auto& provider : enabledProviders())
        provider->setUserId(userId);
}

void Analytics::setUserProperty(const std::optional<QString>& value, const QString& name) {
    for (const auto& provider : enabledProviders())
        provider->setUserProperty(value, name);
}

void Analytics::setUserProperties(const QMap<QString, QString>& properties) {
    if (properties.isEmpty())
        return;
    for (const auto& provider : enabledProviders())
        provider->setUserProperties(properties);
}

void Analytics::setPersonPropertiesForFlags(const QVariantMap& properties) {
    for (const auto& provider : enabledProviders())
        provider->setPersonPropertiesForFlags(properties);
}

void Analytics::registerSuperProperties(const QVariantMap& properties) {
    for (const auto& provider : enabledProviders()) {
        if (auto* productAnalytics = dynamic_cast<ProductAnalyticsProvider*>(provider.get()))
            productAnalytics->registerSuperProperties(properties);
    }
}

void Analytics::logScreen(const QString& name, const std::optional<QString>& className) {
    for (const auto& provider : enabledProviders())
        provider->logScreen(name, className);
}

void Analytics::trackButtonTap(const QString& name, const std::optional<QString>& screen) {
    if (!m_isEnabled)
        return;
    track(AnalyticsEvent::buttonTapped(name, screen));
}

void Analytics::trackFeatureUsed(const QString& name, const std::optional<QVariantMap>& details) {
    if (!m_isEnabled)
        return;
    track(AnalyticsEvent::featureUsed(name, details));
}

void Analytics::trackError(const QString& type, const QString& message,
                           const std::optional<QVariantMap>& details) {
    if (!m_isEnabled)
        return;
    track(AnalyticsEvent::error(type, message, details));
}

void Analytics::trackError(const std::exception& error, const QString& type) {
    if (!m_isEnabled)
        return;
    track(AnalyticsEvent::error(type, CommonKit::describeError(error)));
}

std::optional<QVariant> Analytics::featureFlag(const QString& key) const {
    for (const auto& provider : providers()) {
        if (std::optional<QVariant> value = provider->featureFlag(key))
            return value;
    }
    return std::nullopt;
}

std::optional<QString> Analytics::featureFlagString(const QString& key) const {
    const std::optional<QVariant> value = featureFlag(key);
    if (!value || value->typeId() != QMetaType::QString)
        return std::nullopt;
    return value->toString();
}

std::optional<bool> Analytics::featureFlagBool(const QString& key) const {
    const std::optional<QVariant> value = featureFlag(key);
    if (!value || value->typeId() != QMetaType::Bool)
        return std::nullopt;
    return value->toBool();
}

bool Analytics::isFeatureEnabled(const QString& key) const {
    for (const auto& provider : providers()) {
        if (provider->isFeatureEnabled(key))
            return true;
    }
    return false;
}

void Analytics::reloadFeatureFlags() {
    for (const auto& provider : providers())
        provider->reloadFeatureFlags();
}

void Analytics::reloadFeatureFlags(std::function<void()> completion) {
    const auto providerList = providers();
    // One share per back end plus one for this call, released after the loop, so back ends that complete
    // at once cannot finish the reload before every back end was asked.
    auto pending = std::make_shared<std::atomic<int>>(static_cast<int>(providerList.size()) + 1);
    auto finish = [facade = QPointer<Analytics>(this), completion = std::move(completion)] {
        detail::postToMainThread([facade, completion] {
            if (facade)
                Q_EMIT facade->featureFlagsDidUpdate();
            detail::postToMainThread(completion);
        });
    };
    auto leave = [pending, finish] {
        if (pending->fetch_sub(1) == 1)
            finish();
    };
    for (const auto& provider : providerList)
        provider->reloadFeatureFlags(leave);
    leave();
}

std::optional<QString> Analytics::distinctId() const {
    for (const auto& provider : providers()) {
        if (std::optional<QString> id = provider->distinctId())
            return id;
    }
    return std::nullopt;
}

bool Analytics::isIdentified() const {
    for (const auto& provider : providers()) {
        if (provider->isIdentified())
            return true;
    }
    return false;
}

void Analytics::reset() {
    for (const auto& provider : providers())
        provider->reset();
}

void Analytics::postFeatureFlagsDidUpdate() {
    detail::postToMainThread([facade = QPointer<Analytics>(this)] {
        if (facade)
            Q_EMIT facade->featureFlagsDidUpdate();
    });
}

} // namespace AnalyticsKit
