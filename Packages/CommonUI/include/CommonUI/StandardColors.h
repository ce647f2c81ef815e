#pragma once

#include <CommonSettings/ThemeMode.h>

#include <QColor>

namespace CommonUI {

// The standard hues of status marks, links and the marks that tell actions apart.
enum class StandardColor { green, red, orange, blue, purple };

namespace StandardColors {
// A fixed pair per hue: the light scheme's and the dark scheme's, brighter on dark surfaces.
QColor resolve(StandardColor color, CommonSettings::ColorScheme scheme);
} // namespace StandardColors

} // namespace CommonUI
