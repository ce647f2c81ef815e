#include "CatalogModelOverride.h"

#include <TessimarCore/Models/ASRProviderOption.h>

namespace TessimarCore::detail {

std::optional<QString> catalogModelOverride(const QString& key,
                                            const std::function<bool(const QString&)>& isRawValue) {
    const std::optional<QString> stored = ASRProviderOption::sharedUserDefaults()->string(key);
    if (!stored || stored->isEmpty() || isRawValue(*stored))
        return std::nullopt;
    return stored;
}

} // namespace TessimarCore::detail
