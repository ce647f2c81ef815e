#pragma once

#include <AnalyticsKit/ProductAnalyticsConfiguration.h>

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace AnalyticsKit {

// What the product-analytics back end needs of the client that batches events to the product-analytics
// service and evaluates its remote feature flags. Calls may come from any thread.
class ProductAnalyticsClient : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void setup(const ProductAnalyticsConfiguration& configuration) = 0;

    virtual void capture(const QString& event, const QVariantMap& properties) = 0;
    virtual void screen(const QString& title, const QVariantMap& properties) = 0;
    // Switches the identity to `distinctId` and sets the user's properties.
    virtual void identify(const QString& distinctId, const QVariantMap& userProperties) = 0;
    // Starts a new anonymous identity and forgets the super properties.
    virtual void reset() = 0;
    // Properties added to every later event.
    virtual void registerSuperProperties(const QVariantMap& properties) = 0;
    virtual void setPersonProperties(const QVariantMap& properties) = 0;

    // Properties the service evaluates flags against.
    virtual void setPersonPropertiesForFlags(const QVariantMap& properties,
                                             bool reloadFeatureFlags = true) = 0;
    virtual void resetPersonPropertiesForFlags(bool reloadFeatureFlags = true) = 0;

    virtual QString distinctId() const = 0;
    virtual QString anonymousId() const = 0;

    virtual std::optional<QVariant> featureFlag(const QString& key) const = 0;
    virtual bool isFeatureEnabled(const QString& key) const = 0;
    // `completion` runs once the reload ended, whatever its outcome, on the client's thread.
    virtual void reloadFeatureFlags(std::function<void()> completion = {}) = 0;

Q_SIGNALS:
    // Fresh flags arrived from the service.
    void featureFlagsReceived();
};

} // namespace AnalyticsKit
