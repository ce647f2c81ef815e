#pragma once

#include <QUuid>
#include <QtGlobal>

#include <Services/DetectionMode.h>
#include <optional>

namespace OrvoKeyboardHelper {

// Mode, owning session and generation of the key detection in force. A lease or a queued key event that
// remembers an older epoch is stale.
struct KeyDetectionSessionSnapshot {
    DetectionMode mode = DetectionMode::off;
    // Absent for a session entered without an identifier, and always after an exit or expiry.
    std::optional<QUuid> sessionID;
    // Raised by one on every activation, exit and expiry; wraps to 0 after the largest value.
    quint64 epoch = 0;

    friend bool operator==(const KeyDetectionSessionSnapshot& a, const KeyDetectionSessionSnapshot& b) {
        return a.mode == b.mode && a.sessionID == b.sessionID && a.epoch == b.epoch;
    }
};

} // namespace OrvoKeyboardHelper
