#pragma once

#include <AnalyticsKit/AnalyticsEvent.h>

#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace AnalyticsKit {

// A back end of the analytics facade. The facade calls it on the caller's thread, so an implementation
// must be safe for that. Members that are not pure virtual have a default a back end may keep.
class AnalyticsProvider {
public:
    virtual ~AnalyticsProvider() = default;

    virtual QString name() const = 0;
    virtual void configure() = 0;
    virtual void track(const AnalyticsEvent& event) = 0;
    // Nothing forgets the user.
    virtual void setUserId(const std::optional<QString>& userId) = 0;
    virtual void setUserProperty(const std::optional<QString>& value, const QString& name) = 0;

    // setUserProperty() once per entry.
    virtual void setUserProperties(const QMap<QString, QString>& properties);
    // track() of a "screen_view" event.
    virtual void logScreen(const QString& name, const std::optional<QString>& className);
    // setUserId() with nothing.
    virtual void reset();
    virtual std::optional<QVariant> featureFlag(const QString& key);
    virtual bool isFeatureEnabled(const QString& key);
    virtual void reloadFeatureFlags();
    // reloadFeatureFlags(), then `completion` at once on the calling thread. An implementation may call
    // the completion later and on any thread.
    virtual void reloadFeatureFlags(std::function<void()> completion);
    virtual void setPersonPropertiesForFlags(const QVariantMap& properties);
    virtual std::optional<QString> distinctId() const;
    virtual bool isIdentified() const;

    // featureFlag() when it is text, else nothing.
    std::optional<QString> featureFlagString(const QString& key);
    // featureFlag() when it is a bool, else nothing.
    std::optional<bool> featureFlagBool(const QString& key);
};

} // namespace AnalyticsKit
