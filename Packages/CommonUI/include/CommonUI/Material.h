#pragma once

#include <CommonSettings/ThemeMode.h>

#include <QColor>
#include <QObject>

namespace CommonUI {

// The translucent background materials, from the thinnest to the thickest, and the bars' own. Without a
// blurring compositor to lean on, a material is the window's background at an opacity that grows with its
// thickness. QML: Material.UltraThin ... Material.Bar.
class Material {
    Q_GADGET

public:
    enum Kind { UltraThin, Thin, Regular, Thick, Bar };
    Q_ENUM(Kind)

    static QColor fill(Kind kind, CommonSettings::ColorScheme scheme);
};

} // namespace CommonUI
