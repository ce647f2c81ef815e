#pragma once

#include <CommonSettings/ThemeMode.h>

#include <QColor>

namespace CommonUI {

// The three panel surfaces, which carry colours of their own rather than the palette's.
enum class PanelSurface { panel, warm, light };

namespace PanelSurfaces {
// The surface's opaque colour in `scheme`, with its exact components.
QColor resolve(PanelSurface surface, CommonSettings::ColorScheme scheme);
} // namespace PanelSurfaces

} // namespace CommonUI
