#include <CommonUI/PanelSurface.h>

namespace CommonUI::PanelSurfaces {

QColor resolve(PanelSurface surface, CommonSettings::ColorScheme scheme) {
    const bool dark = scheme == CommonSettings::ColorScheme::dark;
    switch (surface) {
    case PanelSurface::panel:
        return dark ? QColor::fromRgbF(0.165f, 0.165f, 0.173f) : QColor::fromRgbF(0.961f, 0.969f, 0.980f);
    case PanelSurface::warm:
        return dark ? QColor::fromRgbF(0.173f, 0.165f, 0.157f) : QColor::fromRgbF(0.980f, 0.976f, 0.969f);
    case PanelSurface::light:
        return dark ? QColor::fromRgbF(0.157f, 0.157f, 0.165f) : QColor::fromRgbF(0.973f, 0.973f, 0.980f);
    }
    return {};
}

} // namespace CommonUI::PanelSurfaces
