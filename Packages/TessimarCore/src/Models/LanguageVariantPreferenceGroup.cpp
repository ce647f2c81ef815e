#include <TessimarCore/Models/LanguageVariantPreferenceGroup.h>

namespace TessimarCore {

std::optional<LanguageVariantOption> LanguageVariantPreferenceGroup::variant(const QString& variantId) const {
    for (const LanguageVariantOption& option : variants) {
        if (option.id == variantId)
            return option;
    }
    return std::nullopt;
}

} // namespace TessimarCore
