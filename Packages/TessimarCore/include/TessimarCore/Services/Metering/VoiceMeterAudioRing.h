#pragma once

struct TsmVoiceMeterRing;

namespace TessimarCore {

// Owns one meter ring; destroys it with itself.
class VoiceMeterAudioRing {
public:
    VoiceMeterAudioRing();
    VoiceMeterAudioRing(const VoiceMeterAudioRing&) = delete;
    VoiceMeterAudioRing& operator=(const VoiceMeterAudioRing&) = delete;
    ~VoiceMeterAudioRing();

    // Null when the ring could not be allocated.
    TsmVoiceMeterRing* ring() const { return m_ring; }

private:
    TsmVoiceMeterRing* m_ring;
};

} // namespace TessimarCore
