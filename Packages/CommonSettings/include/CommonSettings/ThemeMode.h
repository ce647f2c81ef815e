#pragma once

#include <QPalette>
#include <QString>

#include <array>
#include <optional>

namespace CommonSettings {

enum class ThemeMode { system = 0, light = 1, dark = 2 };

// A preferred colour scheme; nothing means follow the system appearance.
enum class ColorScheme { light, dark };

namespace ThemeModes {
inline constexpr std::array<ThemeMode, 3> allCases{ThemeMode::system, ThemeMode::light, ThemeMode::dark};
// Nothing for a raw value outside 0 to 2.
std::optional<ThemeMode> fromRawValue(int rawValue);
QString displayName(ThemeMode mode);
std::optional<ColorScheme> colorScheme(ThemeMode mode);
// The palette that shows a scheme; the style's own palette when following the system.
QPalette palette(std::optional<ColorScheme> scheme);
} // namespace ThemeModes

} // namespace CommonSettings
