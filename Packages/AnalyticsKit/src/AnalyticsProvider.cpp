#include <AnalyticsKit/AnalyticsProvider.h>

namespace AnalyticsKit {

void AnalyticsProvider::setUserProperties(const QMap<QString, QString>& properties) {
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
        setUserProperty(it.value(), it.key());
}

void AnalyticsProvider::logScreen(const QString& name, const std::optional<QString>& className) {
    track(AnalyticsEvent::screenView(name, className));
}

void AnalyticsProvider::reset() {
    setUserId(std::nullopt);
}

std::optional<QVariant> AnalyticsProvider::featureFlag(const QString&) {
    return std::nullopt;
}

bool AnalyticsProvider::isFeatureEnabled(const QString&) {
    return false;
}

void AnalyticsProvider::reloadFeatureFlags() {}

void AnalyticsProvider::reloadFeatureFlags(std::function<void()> completion) {
    reloadFeatureFlags();
    if (completion)
        completion();
}

void AnalyticsProvider::setPersonPropertiesForFlags(const QVariantMap&) {}

std::optional<QString> AnalyticsProvider::distinctId() const {
    return std::nullopt;
}

bool AnalyticsProvider::isIdentified() const {
    return false;
}

std::optional<QString> AnalyticsProvider::featureFlagString(const QString& key) {
    const std::optional<QVariant> value = featureFlag(key);
    if (!value || value->typeId() != QMetaType::QString)
        return std::nullopt;
    return value->toString();
}

std::optional<bool> AnalyticsProvider::featureFlagBool(const QString& key) {
    const std::optional<QVariant> value = featureFlag(key);
    if (!value || value->typeId() != QMetaType::Bool)
        return std::nullopt;
    return value->toBool();
}

} // namespace AnalyticsKit
