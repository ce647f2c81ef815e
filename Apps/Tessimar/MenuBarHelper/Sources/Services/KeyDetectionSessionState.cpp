#include <Services/KeyDetectionSessionState.h>

namespace OrvoKeyboardHelper {

KeyDetectionSessionEnterResult KeyDetectionSessionState::enter(DetectionMode mode,
                                                               const std::optional<QUuid>& sessionID) {
    if (mode == DetectionMode::off)
        return KeyDetectionSessionEnterResult::rejected();
    const KeyDetectionSessionSnapshot current = m_snapshot;
    auto activate = [&] {
        // Unsigned arithmetic wraps to 0 after the largest epoch.
        m_snapshot = {mode, sessionID, current.epoch + 1};
        return KeyDetectionSessionEnterResult::activated(m_snapshot);
    };
    if (current.mode == DetectionMode::off)
        return activate();
    if (!current.sessionID) {
        if (!sessionID && mode == current.mode)
            return KeyDetectionSessionEnterResult::refreshed(current);
        return activate();
    }
    if (sessionID != current.sessionID || mode != current.mode)
        return KeyDetectionSessionEnterResult::rejected();
    return KeyDetectionSessionEnterResult::refreshed(current);
}

bool KeyDetectionSessionState::exit(const std::optional<QUuid>& sessionID) {
    if (m_snapshot.mode == DetectionMode::off || sessionID != m_snapshot.sessionID)
        return false;
    m_snapshot = {DetectionMode::off, std::nullopt, m_snapshot.epoch + 1};
    return true;
}

bool KeyDetectionSessionState::expire(const QUuid& sessionID, quint64 epoch) {
    if (m_snapshot.sessionID != sessionID || m_snapshot.epoch != epoch)
        return false;
    m_snapshot = {DetectionMode::off, std::nullopt, epoch + 1};
    return true;
}

} // namespace OrvoKeyboardHelper
