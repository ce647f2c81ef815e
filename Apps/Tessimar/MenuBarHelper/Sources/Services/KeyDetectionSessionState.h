#pragma once

#include <Services/KeyDetectionSessionEnterResult.h>
#include <Services/KeyDetectionSessionSnapshot.h>

namespace OrvoKeyboardHelper {

// Answers the enter, exit and lease-expiry requests of key detection and moves the snapshot; no clock,
// no I/O. A session with an identifier belongs to it: nobody else may take it over or change its mode,
// and its owner may only refresh it. A session without one may be taken over by a request with an
// identifier, or have its mode changed by another request without one.
class KeyDetectionSessionState {
public:
    const KeyDetectionSessionSnapshot& snapshot() const { return m_snapshot; }

    KeyDetectionSessionEnterResult enter(DetectionMode mode, const std::optional<QUuid>& sessionID);
    // True when the session was ended: the current one, by its identifier (both absent count as equal).
    bool exit(const std::optional<QUuid>& sessionID);
    // True when the lease of the current identified session, armed at `epoch`, ended it.
    bool expire(const QUuid& sessionID, quint64 epoch);

private:
    KeyDetectionSessionSnapshot m_snapshot;
};

} // namespace OrvoKeyboardHelper
