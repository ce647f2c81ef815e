#pragma once

#include <QString>

#include <array>
#include <optional>

namespace CommonSettings {

enum class KeyboardKeypressHapticStrength { off, light, standard, strong };

namespace KeyboardKeypressHapticStrengths {
inline constexpr std::array<KeyboardKeypressHapticStrength, 4> allCases{
    KeyboardKeypressHapticStrength::off, KeyboardKeypressHapticStrength::light,
    KeyboardKeypressHapticStrength::standard, KeyboardKeypressHapticStrength::strong};
inline constexpr KeyboardKeypressHapticStrength defaultEnabledStrength =
    KeyboardKeypressHapticStrength::standard;
QString rawValue(KeyboardKeypressHapticStrength strength);
std::optional<KeyboardKeypressHapticStrength> fromRawValue(const QString& rawValue);
bool isEnabled(KeyboardKeypressHapticStrength strength);
// The named strength when the raw text names one; otherwise standard or off by the legacy switch.
KeyboardKeypressHapticStrength resolved(const std::optional<QString>& rawValue, bool legacyEnabled);
} // namespace KeyboardKeypressHapticStrengths

enum class KeyboardExtensionHapticPreparationMode {
    resourceConservative,
    prepareSelectionOnAppear,
    prepareSelectionAfterKeypress
};

namespace KeyboardExtensionHapticPreparationModes {
QString rawValue(KeyboardExtensionHapticPreparationMode mode);
std::optional<KeyboardExtensionHapticPreparationMode> fromRawValue(const QString& rawValue);
} // namespace KeyboardExtensionHapticPreparationModes

// Named haptic feedbacks. Linux desktops have no haptic feedback device to drive (trackpads and mice give
// programs no way to play a pattern), so each feedback is accepted and plays nothing; `isEnabled` is kept
// so callers behave as they would where a device exists.
class HapticManager {
public:
    static HapticManager& shared();

    void setEnabled(bool enabled) { m_isEnabled = enabled; }
    bool isEnabled() const { return m_isEnabled; }

    void softImpact() {}
    void lightImpact() {}
    void mediumImpact() {}
    void heavyImpact() {}
    void rigidImpact() {}
    void selection() {}
    void success() {}
    void warning() {}
    void error() {}
    void keypressSelection() {}
    void keypress(KeyboardKeypressHapticStrength) {}
    void prepareForImmediateFeedback() {}
    void resetGenerators() {}
    void setKeyboardExtensionHapticPreparationMode(KeyboardExtensionHapticPreparationMode) {}

private:
    bool m_isEnabled = true;
};

} // namespace CommonSettings
