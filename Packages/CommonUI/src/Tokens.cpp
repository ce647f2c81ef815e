#include <CommonSettings/AppearanceState.h>
#include <CommonUI/Tokens.h>

namespace CommonUI {

Tokens& Tokens::shared() {
    static Tokens tokens(CommonSettings::AppearanceState::shared());
    return tokens;
}

Tokens::Tokens(CommonSettings::AppearanceState& appearance, QObject* parent)
    : QObject(parent)
    , m_appearance(appearance) {
    connect(&appearance, &CommonSettings::AppearanceState::changed, this, &Tokens::changed);
}

bool Tokens::isDark() const {
    return m_appearance.isDark();
}

CommonSettings::ColorScheme Tokens::scheme() const {
    return m_appearance.scheme();
}

QVariantList Tokens::materials() const {
    QVariantList fills;
    for (const Material::Kind kind :
         {Material::UltraThin, Material::Thin, Material::Regular, Material::Thick, Material::Bar})
        fills.append(material(kind));
    return fills;
}

QColor Tokens::system(SystemColor color, double opacity) const {
    QColor resolved = SystemColors::resolve(color, scheme());
    resolved.setAlphaF(static_cast<float>(resolved.alphaF() * opacity));
    return resolved;
}

QColor Tokens::standard(StandardColor color, double opacity) const {
    QColor resolved = StandardColors::resolve(color, scheme());
    resolved.setAlphaF(static_cast<float>(opacity));
    return resolved;
}

} // namespace CommonUI
