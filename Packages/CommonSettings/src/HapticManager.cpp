#include <CommonSettings/HapticManager.h>

namespace CommonSettings {

HapticManager& HapticManager::shared() {
    static HapticManager instance;
    return instance;
}

namespace KeyboardKeypressHapticStrengths {

QString rawValue(KeyboardKeypressHapticStrength strength) {
    switch (strength) {
    case KeyboardKeypressHapticStrength::off:
        return QStringLiteral("off");
    case KeyboardKeypressHapticStrength::light:
        return QStringLiteral("light");
    case KeyboardKeypressHapticStrength::standard:
        return QStringLiteral("standard");
    case KeyboardKeypressHapticStrength::strong:
        return QStringLiteral("strong");
    }
    return {};
}

std::optional<KeyboardKeypressHapticStrength> fromRawValue(const QString& raw) {
    for (const auto strength : allCases) {
        if (rawValue(strength) == raw)
            return strength;
    }
    return std::nullopt;
}

bool isEnabled(KeyboardKeypressHapticStrength strength) {
    return strength != KeyboardKeypressHapticStrength::off;
}

KeyboardKeypressHapticStrength resolved(const std::optional<QString>& raw, bool legacyEnabled) {
    if (raw && !raw->isEmpty()) {
        if (const auto named = fromRawValue(*raw))
            return *named;
    }
    return legacyEnabled ? KeyboardKeypressHapticStrength::standard : KeyboardKeypressHapticStrength::off;
}

} // namespace KeyboardKeypressHapticStrengths

namespace KeyboardExtensionHapticPreparationModes {

QString rawValue(KeyboardExtensionHapticPreparationMode mode) {
    switch (mode) {
    case KeyboardExtensionHapticPreparationMode::resourceConservative:
        return QStringLiteral("resourceConservative");
    case KeyboardExtensionHapticPreparationMode::prepareSelectionOnAppear:
        return QStringLiteral("prepareSelectionOnAppear");
    case KeyboardExtensionHapticPreparationMode::prepareSelectionAfterKeypress:
        return QStringLiteral("prepareSelectionAfterKeypress");
    }
    return {};
}

std::optional<KeyboardExtensionHapticPreparationMode> fromRawValue(const QString& raw) {
    for (const auto mode : {KeyboardExtensionHapticPreparationMode::resourceConservative,
                            KeyboardExtensionHapticPreparationMode::prepareSelectionOnAppear,
                            KeyboardExtensionHapticPreparationMode::prepareSelectionAfterKeypress}) {
        if (rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

} // namespace KeyboardExtensionHapticPreparationModes
} // namespace CommonSettings
