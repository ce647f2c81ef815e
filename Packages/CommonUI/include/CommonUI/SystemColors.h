#pragma once

#include <CommonSettings/ThemeMode.h>

#include <QColor>
#include <QString>

namespace CommonUI {

// The desktop's named system colours the tokens are made of, after the names other desktops give them.
enum class SystemColor {
    label,
    secondaryLabel,
    tertiaryLabel,
    placeholderText,
    windowBackground,
    underPageBackground,
    controlBackground,
    control,
    separator,
    controlAccent,
};

namespace SystemColors {
// The colour in `scheme`: a role of the scheme's palette (ThemeModes::palette), some at a fixed opacity,
// so that the colours follow the palette the program applies.
QColor resolve(SystemColor color, CommonSettings::ColorScheme scheme);
} // namespace SystemColors

} // namespace CommonUI
