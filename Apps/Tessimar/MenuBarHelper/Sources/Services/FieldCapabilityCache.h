#pragma once

#include <Models/CapabilityObservation.h>
#include <Models/FieldCapability.h>
#include <Models/FieldCapabilityKey.h>
#include <memory>
#include <optional>

namespace OrvoKeyboardHelper {

// The process's records of how text fields take inserted text. Interim: it keeps nothing yet; tests
// substitute a cache that records what it is given.
class FieldCapabilityCache {
public:
    virtual ~FieldCapabilityCache() = default;

    static std::shared_ptr<FieldCapabilityCache> shared();

    // Stores a prediction for `key`, unless observation already taught the key something.
    virtual void recordPrediction(const FieldCapabilityKey& key, const FieldCapability& capability);
    // Merges one observation into the record for `key`, one more observation sample.
    virtual void recordObservation(const FieldCapabilityKey& key, const CapabilityObservation& observation);
    // The record for `key`, when there is one.
    virtual std::optional<FieldCapability> capability(const FieldCapabilityKey& key) const;
};

} // namespace OrvoKeyboardHelper
