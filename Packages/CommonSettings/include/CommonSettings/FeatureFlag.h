#pragma once

#include <CommonSettings/UserDefaults.h>

#include <QString>

namespace CommonSettings {

// A local feature flag: a truth value stored under its own key in the standard defaults, else its default.
struct FeatureFlag {
    QString key;
    bool defaultValue = false;

    // The stored truth value under the key, or the default.
    bool isEnabled(UserDefaults& defaults = UserDefaults::standard()) const;

    static const FeatureFlag& newFeaturePreview();
    static const FeatureFlag& debugMode();
    static const FeatureFlag& analyticsEnabled();
    static const FeatureFlag& showDeveloperOptions();
};

} // namespace CommonSettings
