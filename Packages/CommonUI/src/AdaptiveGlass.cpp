#include <CommonUI/AdaptiveGlass.h>

namespace CommonUI {

Material::Kind AdaptiveGlass::fallbackMaterial(Operation operation) {
    switch (operation) {
    case ClearGlass:
    case ClearGlassInShape:
        return Material::Thin;
    case TintedGlass:
        return Material::Thick;
    case Glass:
    case InteractiveGlass:
    case GlassInShape:
    case GlassInContainerInShape:
    case InteractiveGlassInShape:
    case InteractiveGlassInContainerInShape:
        break;
    }
    return Material::UltraThin;
}

int AdaptiveGlass::materialOf(int operation) const {
    return fallbackMaterial(static_cast<Operation>(operation));
}

} // namespace CommonUI
