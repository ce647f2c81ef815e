#pragma once

#include <Shared/OutputMute/Models/RecordingOutputRouteKey.h>

#include <cstdint>
#include <mutex>
#include <optional>

namespace OrvoKeyboardHelper {

// One mute change seen by the recovery monitor's listener of one generation.
struct RecoveryMuteEvent {
    std::uint64_t generation = 0;
    RecordingOutputRouteKey routeKey;
    std::uint64_t topologyRevisionAtCallback = 0;

    friend bool operator==(const RecoveryMuteEvent&, const RecoveryMuteEvent&) = default;
};

// Keeps only the newest mute event of the accepted listener generation for the recovery drain, and
// drops the events of a listener that was replaced.
class RecoveryMuteEventGate {
public:
    void accept(std::uint64_t generation) {
        const std::lock_guard guard(m_lock);
        m_accepted = generation;
        m_running.reset();
        m_latest.reset();
    }
    void invalidate() {
        const std::lock_guard guard(m_lock);
        m_accepted.reset();
        m_running.reset();
        m_latest.reset();
    }
    // True: the caller must start a drain for the event's generation.
    bool submit(const RecoveryMuteEvent& event) {
        const std::lock_guard guard(m_lock);
        if (m_accepted != event.generation)
            return false;
        m_latest = event;
        if (m_running)
            return false;
        m_running = event.generation;
        return true;
    }
    // The waiting event of the running drain; nothing ends the drain.
    std::optional<RecoveryMuteEvent> takeLatest(std::uint64_t generation) {
        const std::lock_guard guard(m_lock);
        if (m_running != generation)
            return std::nullopt;
        if (m_latest && m_latest->generation == generation)
            return std::exchange(m_latest, std::nullopt);
        m_running.reset();
        return std::nullopt;
    }

private:
    std::mutex m_lock;
    std::optional<std::uint64_t> m_accepted;
    std::optional<std::uint64_t> m_running;
    std::optional<RecoveryMuteEvent> m_latest;
};

} // namespace OrvoKeyboardHelper
