#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <Models/CapabilityObservation.h>
#include <Models/FieldCapability.h>
#include <Models/FieldCapabilityKey.h>
#include <chrono>
#include <memory>
#include <optional>

namespace CommonSettings {
class UserDefaults;
}

namespace OrvoKeyboardHelper {

class FieldCapabilityCacheWriter;

// The process's records of how text fields take inserted text: predictions made before an insertion and
// what reading the field back afterwards showed; the most recently used ones, up to `maximumRecords`. Kept
// whole, as one JSON value in the shared settings suite, least recently used first; every change is
// stored on a worker thread, and none while a write hold lives. Main thread only.
class FieldCapabilityCache {
public:
    using Records = QHash<FieldCapabilityKey, FieldCapability>;

    static inline const QString storageKey = QStringLiteral("fieldCapability.cache.v1");
    // The records kept: a field unused while this many others were used is learnt again.
    static constexpr qsizetype maximumRecords = 500;
    // How long a field's application counts as dropping accessible insertions after one was dropped; the
    // accessible route is tried again after it, since the application may have changed.
    static constexpr std::chrono::hours droppedInsertionMarkLifetime{7 * 24};

    // While a hold lives, changes stay in memory; once the last one goes they are stored together. A
    // recording's start holds them until its capture runs, so that no write meets the start on the disk.
    class WriteHold {
    public:
        explicit WriteHold(std::shared_ptr<FieldCapabilityCache> cache);
        ~WriteHold();
        WriteHold(const WriteHold&) = delete;
        WriteHold& operator=(const WriteHold&) = delete;

    private:
        std::shared_ptr<FieldCapabilityCache> m_cache;
    };

    // Loads from `store`, or from the shared suite (the program's own settings when that cannot be opened).
    explicit FieldCapabilityCache(std::shared_ptr<CommonSettings::UserDefaults> store = nullptr);
    // Waits until every change is stored.
    virtual ~FieldCapabilityCache();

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
    // (whatever its DOM classes), or, with `anyRole`, into any field of it, less than
    // `droppedInsertionMarkLifetime` before `now`.
    bool dropsAccessibleInsertion(const FieldCapabilityKey& key, const QDateTime& now,
                                  bool anyRole = false) const;

    // Returns once every change that no hold keeps back is stored.
    void flush();

private:
    void load();
    // Keeps `record` under `key` as the latest used, and stores the records.
    void put(const FieldCapabilityKey& key, const FieldCapability& record);
    // Stores the records now, or once the last hold goes.
    void persist();
    void markUsed(const FieldCapabilityKey& key);
    // Drops the least recently used records beyond `maximumRecords`.
    void evict();

    Records m_records;
    // When each record was last used, as a count of uses: the greatest is the latest.
    QHash<FieldCapabilityKey, quint64> m_lastUse;
    quint64 m_uses = 0;
    int m_writeHolds = 0;
    bool m_changedWhileHeld = false;
    std::shared_ptr<CommonSettings::UserDefaults> m_store;
    std::unique_ptr<FieldCapabilityCacheWriter> m_writer;
};

} // namespace OrvoKeyboardHelper
