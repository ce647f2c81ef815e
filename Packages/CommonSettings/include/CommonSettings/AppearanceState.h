#pragma once

#include <CommonSettings/ThemeMode.h>

#include <QObject>

#include <optional>

namespace CommonSettings {

// The colour scheme a program's windows show, in one observable place: the user's choice when there is
// one, otherwise the desktop's (light until the desktop says otherwise). Every change applies the
// scheme's palette to the application; the design system's tokens resolve against `dark`. Main thread only.
class AppearanceState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ isDark NOTIFY changed)

public:
    static AppearanceState& shared();

    explicit AppearanceState(QObject* parent = nullptr);

    // "light" and "dark" choose a scheme; any other value follows the desktop.
    static std::optional<ColorScheme> preferenceFromAppearance(const QString& appearance);

    void setPreference(std::optional<ColorScheme> preference);
    // What the desktop prefers now.
    void setDesktopScheme(ColorScheme scheme);

    ColorScheme scheme() const { return m_preference.value_or(m_desktop); }
    bool isDark() const { return scheme() == ColorScheme::dark; }
    std::optional<ColorScheme> preference() const { return m_preference; }
    ColorScheme desktopScheme() const { return m_desktop; }

Q_SIGNALS:
    // The scheme shown changed.
    void changed();
    // What the desktop prefers changed, whether or not the scheme shown did.
    void desktopSchemeChanged();

private:
    void apply(ColorScheme before);

    std::optional<ColorScheme> m_preference;
    ColorScheme m_desktop = ColorScheme::light;
};

} // namespace CommonSettings
