#include <CommonSettings/AppearanceState.h>
#include <CommonUI/Tokens.h>

#include <algorithm>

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

QColor Tokens::mix(const QColor& from, const QColor& to, qreal progress) const {
    const float t = static_cast<float>(std::clamp(progress, qreal(0), qreal(1)));
    const float alpha = from.alphaF() + (to.alphaF() - from.alphaF()) * t;
    if (alpha <= 0)
        return QColor(Qt::transparent);
    const auto channel = [&](float a, float b) {
        // Clamped: rounding must not step outside the range, which would make an extended-range colour.
        return std::clamp((a * from.alphaF() + (b * to.alphaF() - a * from.alphaF()) * t) / alpha, 0.f, 1.f);
    };
    return QColor::fromRgbF(channel(from.redF(), to.redF()), channel(from.greenF(), to.greenF()),
                            channel(from.blueF(), to.blueF()), alpha);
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
