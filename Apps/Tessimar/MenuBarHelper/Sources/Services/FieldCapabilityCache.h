#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <Models/CapabilityObservation.h>
#include <Models/FieldCapability.h>
#include <Models/FieldCapabilityKey.h>
#include <memory>
#include <optional>

namespace CommonSettings {
class UserDefaults;
}

namespace OrvoKeyboardHelper {

// The process's records of how text fields take inserted text: predictions made before an insertion and
// what reading the field back afterwards showed. Kept whole, as one JSON value, in the shared settings suite
// and rewritten after every change; main thread only. No limit, eviction or expiry: fields are few.
class FieldCapabilityCache {
public:
    using Records = QHash<FieldCapabilityKey, FieldCapability>;

    static inline const QString storageKey = QStringLiteral("fieldCapability.cache.v1");

    // Loads from `store`, or from the shared suite (the program's own settings when that cannot be opened).
    explicit FieldCapabilityCache(std::shared_ptr<CommonSettings::UserDefaults> store = nullptr);
    virtual ~FieldCapabilityCache() = default;

    static std::shared_ptr<FieldCapabilityCache> shared();

    const Records& records() const { return m_records; }

    // Stores a prediction for `key`, unless observation already taught the key something: such a record
    // only takes a new classifier version's version and time.
    virtual void recordPrediction(const FieldCapabilityKey& key, const FieldCapability& capability);
    // The latest observation decides the key's strategy and reason; earlier ones count as samples.
    virtual void recordObservation(const FieldCapabilityKey& key, const CapabilityObservation& observation);
    // The record for `key`, when there is one.
    virtual std::optional<FieldCapability> capability(const FieldCapabilityKey& key) const;
    // The field's application reported an accessible insertion into it done at `at`, and the field did not
    // change. Kept through later predictions; an observation of an insertion that went in clears it.
    virtual void recordDroppedAccessibleInsertion(const FieldCapabilityKey& key, const QDateTime& at);
    // Whether the application of `key` dropped an accessible insertion into a field of the key's role
    // (whatever its DOM classes), or, with `anyRole`, into any field of it.
    bool dropsAccessibleInsertion(const FieldCapabilityKey& key, bool anyRole = false) const;

private:
    void load();
    void persist() const;

    CommonSettings::UserDefaults& store() const;

    Records m_records;
    std::shared_ptr<CommonSettings::UserDefaults> m_store;
};

} // namespace OrvoKeyboardHelper
