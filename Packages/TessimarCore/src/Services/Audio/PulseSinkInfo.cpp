#include <TessimarCore/Services/Audio/PulseSinkInfo.h>

namespace TessimarCore {

bool PulseSinkInfo::isBluetooth() const {
    return deviceBus == QLatin1String("bluetooth") || deviceAPI == QLatin1String("bluez");
}

} // namespace TessimarCore
