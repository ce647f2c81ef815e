#pragma once

#include <Models/FieldCapability.h>
#include <Models/FieldCapabilityKey.h>
#include <memory>

namespace OrvoKeyboardHelper {

// The process's records of how text fields take inserted text. Interim: it keeps nothing yet; tests
// substitute a cache that records what it is given.
class FieldCapabilityCache {
public:
    virtual ~FieldCapabilityCache() = default;

    static std::shared_ptr<FieldCapabilityCache> shared();

    // Stores a prediction for `key`, unless observation already taught the key something.
    virtual void recordPrediction(const FieldCapabilityKey& key, const FieldCapability& capability);
};

} // namespace OrvoKeyboardHelper
