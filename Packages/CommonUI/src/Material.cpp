#include <CommonUI/Material.h>
#include <CommonUI/SystemColors.h>

namespace CommonUI {

namespace {

double opacity(Material::Kind kind) {
    switch (kind) {
    case Material::UltraThin:
        return 0.55;
    case Material::Thin:
        return 0.7;
    case Material::Regular:
        return 0.8;
    case Material::Thick:
        return 0.9;
    case Material::Bar:
        return 0.85;
    }
    return 1.0;
}

} // namespace

QColor Material::fill(Kind kind, CommonSettings::ColorScheme scheme) {
    QColor color = SystemColors::resolve(SystemColor::windowBackground, scheme);
    color.setAlphaF(static_cast<float>(opacity(kind)));
    return color;
}

} // namespace CommonUI
