#include <CommonSettings/FeatureFlag.h>

namespace CommonSettings {

bool FeatureFlag::isEnabled(UserDefaults& defaults) const {
    const QVariant stored = defaults.object(key);
    return stored.typeId() == QMetaType::Bool ? stored.toBool() : defaultValue;
}

const FeatureFlag& FeatureFlag::newFeaturePreview() {
    static const FeatureFlag flag{QStringLiteral("ff_new_feature_preview"), false};
    return flag;
}

const FeatureFlag& FeatureFlag::debugMode() {
    static const FeatureFlag flag{QStringLiteral("ff_debug_mode"), false};
    return flag;
}

const FeatureFlag& FeatureFlag::analyticsEnabled() {
    static const FeatureFlag flag{QStringLiteral("ff_analytics_enabled"), true};
    return flag;
}

const FeatureFlag& FeatureFlag::showDeveloperOptions() {
    static const FeatureFlag flag{QStringLiteral("ff_show_developer_options"), false};
    return flag;
}

} // namespace CommonSettings
