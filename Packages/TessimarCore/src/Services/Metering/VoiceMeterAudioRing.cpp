#include <TessimarCore/AudioMeterIPC/TsmVoiceMeterRing.h>
#include <TessimarCore/Services/Metering/VoiceMeterAudioRing.h>

namespace TessimarCore {

VoiceMeterAudioRing::VoiceMeterAudioRing()
    : m_ring(TsmVoiceMeterRingCreate()) {}

VoiceMeterAudioRing::~VoiceMeterAudioRing() {
    TsmVoiceMeterRingDestroy(m_ring);
}

} // namespace TessimarCore
