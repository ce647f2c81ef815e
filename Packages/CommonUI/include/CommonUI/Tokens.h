#pragma once

#include <CommonUI/Material.h>
#include <CommonUI/PanelSurface.h>
#include <CommonUI/StandardColors.h>
#include <CommonUI/SystemColors.h>

#include <QColor>
#include <QObject>
#include <QVariantList>

namespace CommonSettings {
class AppearanceState;
}

namespace CommonUI {

// The semantic colours of both programs' windows, resolved against the colour scheme an AppearanceState
// publishes. Every colour is computed at each read and `changed` fires when the scheme changes, so QML
// bindings redraw the same items in the other scheme without a rebuild. QML singleton Tokens. Main thread.
class Tokens : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ isDark NOTIFY changed)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY changed)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY changed)
    Q_PROPERTY(QColor textTertiary READ textTertiary NOTIFY changed)
    Q_PROPERTY(QColor textPlaceholder READ textPlaceholder NOTIFY changed)
    Q_PROPERTY(QColor backgroundPrimary READ backgroundPrimary NOTIFY changed)
    Q_PROPERTY(QColor backgroundSecondary READ cardBackground NOTIFY changed)
    Q_PROPERTY(QColor backgroundTertiary READ backgroundTertiary NOTIFY changed)
    Q_PROPERTY(QColor cardBackground READ cardBackground NOTIFY changed)
    Q_PROPERTY(QColor groupedBackground READ backgroundPrimary NOTIFY changed)
    Q_PROPERTY(QColor groupedCellBackground READ cardBackground NOTIFY changed)
    Q_PROPERTY(QColor adaptiveBackground READ backgroundPrimary NOTIFY changed)
    Q_PROPERTY(QColor surfacePanel READ surfacePanel NOTIFY changed)
    Q_PROPERTY(QColor surfacePanelWarm READ surfacePanelWarm NOTIFY changed)
    Q_PROPERTY(QColor surfacePanelLight READ surfacePanelLight NOTIFY changed)
    Q_PROPERTY(QColor fillPrimary READ fillPrimary NOTIFY changed)
    Q_PROPERTY(QColor fillSecondary READ fillSecondary NOTIFY changed)
    Q_PROPERTY(QColor fillTertiary READ fillTertiary NOTIFY changed)
    Q_PROPERTY(QColor separatorColor READ separatorColor NOTIFY changed)
    Q_PROPERTY(QColor separator READ separatorColor NOTIFY changed)
    Q_PROPERTY(QColor opaqueSeparator READ separatorColor NOTIFY changed)
    Q_PROPERTY(QColor brandPrimary READ brandPrimary NOTIFY changed)
    Q_PROPERTY(QColor brandSecondary READ brandSecondary NOTIFY changed)
    Q_PROPERTY(QColor statusSuccess READ statusSuccess NOTIFY changed)
    Q_PROPERTY(QColor statusError READ statusError NOTIFY changed)
    Q_PROPERTY(QColor statusWarning READ statusWarning NOTIFY changed)
    Q_PROPERTY(QColor statusInfo READ statusInfo NOTIFY changed)
    // A hue of its own for a mark that names no status (the other hues are the status colours).
    Q_PROPERTY(QColor standardPurple READ standardPurple NOTIFY changed)
    // The materials' fills, indexed by Material.Kind.
    Q_PROPERTY(QVariantList materials READ materials NOTIFY changed)

public:
    // Over the program's AppearanceState.
    static Tokens& shared();

    explicit Tokens(CommonSettings::AppearanceState& appearance, QObject* parent = nullptr);

    bool isDark() const;
    CommonSettings::ColorScheme scheme() const;

    QColor textPrimary() const { return system(SystemColor::label); }
    QColor textSecondary() const { return system(SystemColor::secondaryLabel); }
    QColor textTertiary() const { return system(SystemColor::tertiaryLabel); }
    QColor textPlaceholder() const { return system(SystemColor::placeholderText); }
    QColor backgroundPrimary() const { return system(SystemColor::windowBackground); }
    QColor backgroundTertiary() const { return system(SystemColor::underPageBackground); }
    QColor cardBackground() const { return system(SystemColor::controlBackground); }
    QColor surfacePanel() const { return PanelSurfaces::resolve(PanelSurface::panel, scheme()); }
    QColor surfacePanelWarm() const { return PanelSurfaces::resolve(PanelSurface::warm, scheme()); }
    QColor surfacePanelLight() const { return PanelSurfaces::resolve(PanelSurface::light, scheme()); }
    QColor fillPrimary() const { return system(SystemColor::control); }
    QColor fillSecondary() const { return system(SystemColor::control, 0.8); }
    QColor fillTertiary() const { return system(SystemColor::control, 0.6); }
    QColor separatorColor() const { return system(SystemColor::separator); }
    QColor brandPrimary() const { return system(SystemColor::controlAccent); }
    QColor brandSecondary() const { return standard(StandardColor::blue, 0.8); }
    QColor statusSuccess() const { return standard(StandardColor::green); }
    QColor statusError() const { return standard(StandardColor::red); }
    QColor statusWarning() const { return standard(StandardColor::orange); }
    QColor statusInfo() const { return standard(StandardColor::blue); }
    QColor standardPurple() const { return standard(StandardColor::purple); }
    QColor material(Material::Kind kind) const { return Material::fill(kind, scheme()); }
    QVariantList materials() const;

    // The colour `progress` (0 to 1) of the way from `from` to `to`, as one drawn over the other would
    // cross-fade (the channels weighted by their opacity, so a clear end adds no black). An animated
    // progress between two token colours fades a change of state while a change of scheme, which changes
    // the tokens, shows at once.
    Q_INVOKABLE QColor mix(const QColor& from, const QColor& to, qreal progress) const;

Q_SIGNALS:
    void changed();

private:
    QColor system(SystemColor color, double opacity = 1.0) const;
    QColor standard(StandardColor color, double opacity = 1.0) const;

    CommonSettings::AppearanceState& m_appearance;
};

} // namespace CommonUI
