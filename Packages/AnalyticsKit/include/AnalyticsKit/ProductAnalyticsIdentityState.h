#pragma once

#include <QVariantMap>

#include <mutex>

namespace AnalyticsKit {

// What the product-analytics back end registered, kept so that super properties and flag properties
// survive the client's identity resets. Every read and write takes the lock; no client call is made
// while it is held.
class ProductAnalyticsIdentityState {
public:
    // Writes "platform_user_id" into the known user and flag properties.
    void setPlatformUserId(const QString& userId);
    void mergeUserProperties(const QVariantMap& properties);
    void mergeFlagProperties(const QVariantMap& properties);
    void mergeSuperProperties(const QVariantMap& properties);
    // Removes "platform_user_id", "auth_user_id" and "device_id" from the known user and flag properties.
    void clearIdentityScopedProperties();

    QVariantMap registeredSuperProperties() const;
    QVariantMap knownUserProperties() const;
    QVariantMap knownFlagProperties() const;

private:
    mutable std::mutex m_lock;
    // Unsanitised, never cleared.
    QVariantMap m_registeredSuperProperties;
    // Unsanitised.
    QVariantMap m_knownUserProperties;
    // Sanitised.
    QVariantMap m_knownFlagProperties;
};

} // namespace AnalyticsKit
