#include "FieldCapabilityCache.h"

namespace OrvoKeyboardHelper {

std::shared_ptr<FieldCapabilityCache> FieldCapabilityCache::shared() {
    static const auto cache = std::make_shared<FieldCapabilityCache>();
    return cache;
}

void FieldCapabilityCache::recordPrediction(const FieldCapabilityKey& key,
                                            const FieldCapability& capability) {
    Q_UNUSED(key);
    Q_UNUSED(capability);
}

void FieldCapabilityCache::recordObservation(const FieldCapabilityKey& key,
                                             const CapabilityObservation& observation) {
    Q_UNUSED(key);
    Q_UNUSED(observation);
}

std::optional<FieldCapability> FieldCapabilityCache::capability(const FieldCapabilityKey& key) const {
    Q_UNUSED(key);
    return std::nullopt;
}

} // namespace OrvoKeyboardHelper
