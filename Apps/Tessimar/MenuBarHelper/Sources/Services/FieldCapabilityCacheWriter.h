#pragma once

#include <QList>
#include <QString>

#include <Models/FieldCapability.h>
#include <Models/FieldCapabilityKey.h>
#include <memory>
#include <utility>

namespace CommonSettings {
class UserDefaults;
}

namespace OrvoKeyboardHelper {

// Stores the field capability cache's value on a worker thread: a write takes the settings file's
// cross-process lock and syncs the disk, which the main thread must not wait for. One write runs at a time;
// what is handed over meanwhile goes out in the next, only the latest of it.
class FieldCapabilityCacheWriter {
public:
    // The stored elements in their order, least recently used first.
    using Elements = QList<std::pair<FieldCapabilityKey, FieldCapability>>;

    FieldCapabilityCacheWriter(std::shared_ptr<CommonSettings::UserDefaults> store, QString storageKey);
    // Waits until what was handed over is stored.
    ~FieldCapabilityCacheWriter();
    FieldCapabilityCacheWriter(const FieldCapabilityCacheWriter&) = delete;
    FieldCapabilityCacheWriter& operator=(const FieldCapabilityCacheWriter&) = delete;

    // Replaces the stored value with `elements` once the write under way, if any, ended; returns at once.
    void write(Elements elements);
    // Returns once everything handed over is stored, or failed to be.
    void waitUntilWritten();

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace OrvoKeyboardHelper
