#include <AnalyticsKit/ProductAnalyticsIdentityState.h>

namespace AnalyticsKit {
namespace {

void removeIdentityScoped(QVariantMap& properties) {
    properties.remove(QStringLiteral("platform_user_id"));
    properties.remove(QStringLiteral("auth_user_id"));
    properties.remove(QStringLiteral("device_id"));
}

} // namespace

void ProductAnalyticsIdentityState::setPlatformUserId(const QString& userId) {
    std::lock_guard lock(m_lock);
    m_knownUserProperties.insert(QStringLiteral("platform_user_id"), userId);
    m_knownFlagProperties.insert(QStringLiteral("platform_user_id"), userId);
}

void ProductAnalyticsIdentityState::mergeUserProperties(const QVariantMap& properties) {
    std::lock_guard lock(m_lock);
    m_knownUserProperties.insert(properties);
}

void ProductAnalyticsIdentityState::mergeFlagProperties(const QVariantMap& properties) {
    std::lock_guard lock(m_lock);
    m_knownFlagProperties.insert(properties);
}

void ProductAnalyticsIdentityState::mergeSuperProperties(const QVariantMap& properties) {
    std::lock_guard lock(m_lock);
    m_registeredSuperProperties.insert(properties);
}

void ProductAnalyticsIdentityState::clearIdentityScopedProperties() {
    std::lock_guard lock(m_lock);
    removeIdentityScoped(m_knownUserProperties);
    removeIdentityScoped(m_knownFlagProperties);
}

QVariantMap ProductAnalyticsIdentityState::registeredSuperProperties() const {
    std::lock_guard lock(m_lock);
    return m_registeredSuperProperties;
}

QVariantMap ProductAnalyticsIdentityState::knownUserProperties() const {
    std::lock_guard lock(m_lock);
    return m_knownUserProperties;
}

QVariantMap ProductAnalyticsIdentityState::knownFlagProperties() const {
    std::lock_guard lock(m_lock);
    return m_knownFlagProperties;
}

} // namespace AnalyticsKit
