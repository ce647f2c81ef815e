#pragma once

#include <Shared/OutputMute/Models/RecordingOutputRouteKey.h>

#include <QHash>

#include <cstdint>
#include <mutex>

namespace OrvoKeyboardHelper {

// A revision count of route events for each route.
class RouteScopedEventEvidence {
public:
    void markObserved(const RecordingOutputRouteKey& key) {
        const std::lock_guard guard(m_lock);
        ++m_values[key];
    }
    std::uint64_t revision(const RecordingOutputRouteKey& key) const {
        const std::lock_guard guard(m_lock);
        return m_values.value(key, 0);
    }

private:
    mutable std::mutex m_lock;
    QHash<RecordingOutputRouteKey, std::uint64_t> m_values;
};

} // namespace OrvoKeyboardHelper
