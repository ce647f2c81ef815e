#include <CommonUI/SystemColors.h>

#include <QPalette>

namespace CommonUI::SystemColors {

namespace {

struct PaletteShade {
    QPalette::ColorRole role;
    double opacity;
};

// The one table from the system colour names to the palette's roles.
PaletteShade shade(SystemColor color) {
    switch (color) {
    case SystemColor::label:
        return {QPalette::WindowText, 1.0};
    case SystemColor::secondaryLabel:
        return {QPalette::WindowText, 0.55};
    case SystemColor::tertiaryLabel:
        return {QPalette::WindowText, 0.26};
    case SystemColor::placeholderText:
        return {QPalette::PlaceholderText, 1.0};
    case SystemColor::windowBackground:
        return {QPalette::Window, 1.0};
    case SystemColor::underPageBackground:
        return {QPalette::AlternateBase, 1.0};
    case SystemColor::controlBackground:
        return {QPalette::Base, 1.0};
    case SystemColor::control:
        return {QPalette::Button, 1.0};
    case SystemColor::separator:
        return {QPalette::WindowText, 0.1};
    case SystemColor::controlAccent:
        return {QPalette::Highlight, 1.0};
    }
    return {QPalette::WindowText, 1.0};
}

} // namespace

QColor resolve(SystemColor color, CommonSettings::ColorScheme scheme) {
    const PaletteShade found = shade(color);
    QColor resolved = CommonSettings::ThemeModes::palette(scheme).color(QPalette::Active, found.role);
    resolved.setAlphaF(resolved.alphaF() * found.opacity);
    return resolved;
}

} // namespace CommonUI::SystemColors
