#include <CommonSettings/AppearanceState.h>

#include <QGuiApplication>

#include <utility>

namespace CommonSettings {

AppearanceState& AppearanceState::shared() {
    static AppearanceState state;
    return state;
}

AppearanceState::AppearanceState(QObject* parent)
    : QObject(parent) {}

std::optional<ColorScheme> AppearanceState::preferenceFromAppearance(const QString& appearance) {
    if (appearance == QLatin1String("light"))
        return ColorScheme::light;
    if (appearance == QLatin1String("dark"))
        return ColorScheme::dark;
    return std::nullopt;
}

void AppearanceState::setPreference(std::optional<ColorScheme> preference) {
    const ColorScheme before = scheme();
    m_preference = preference;
    apply(before);
}

void AppearanceState::setDesktopScheme(ColorScheme scheme) {
    const ColorScheme before = this->scheme();
    const ColorScheme desktopBefore = std::exchange(m_desktop, scheme);
    apply(before);
    if (scheme != desktopBefore)
        Q_EMIT desktopSchemeChanged();
}

void AppearanceState::apply(ColorScheme before) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setPalette(ThemeModes::palette(scheme()));
    if (scheme() != before)
        Q_EMIT changed();
}

} // namespace CommonSettings
