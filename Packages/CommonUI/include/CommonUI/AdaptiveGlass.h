#pragma once

#include <CommonUI/Material.h>

#include <QObject>

namespace CommonUI {

// The glass surfaces a view may ask for. This desktop offers no glass effect, so each draws the
// translucent material of its row (the tint of tinted glass has nothing to colour). QML singleton
// AdaptiveGlass: the operations as AdaptiveGlass.Glass ..., fallbackMaterial() for GlassSurface.
class AdaptiveGlass : public QObject {
    Q_OBJECT

public:
    enum Operation {
        Glass,
        ClearGlass,
        TintedGlass,
        InteractiveGlass,
        GlassInShape,
        ClearGlassInShape,
        GlassInContainerInShape,
        InteractiveGlassInShape,
        InteractiveGlassInContainerInShape,
    };
    Q_ENUM(Operation)

    using QObject::QObject;

    static Material::Kind fallbackMaterial(Operation operation);
    // For QML: a Material.Kind.
    Q_INVOKABLE int materialOf(int operation) const;
};

} // namespace CommonUI
