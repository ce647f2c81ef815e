#include "RecordingOutputRouteKey.h"

#include <cmath>

namespace OrvoKeyboardHelper {

using TessimarCore::RecordingOutputTransport;

std::optional<RecordingOutputRouteKey>
RecordingOutputRouteKey::classify(const TessimarCore::RecordingOutputDevice& device) {
    const auto& signature = device.signature;
    if (signature.isAlive == false || !signature.transport)
        return std::nullopt;
    switch (*signature.transport) {
    case RecordingOutputTransport::unknown:
        return std::nullopt;
    case RecordingOutputTransport::bluetooth:
    case RecordingOutputTransport::bluetoothLE: {
        const std::optional<double> rate = signature.sampleRate;
        const std::optional<std::uint32_t> channels = signature.outputChannels;
        if (!rate || !std::isfinite(*rate) || *rate <= 0 || !channels || *channels == 0)
            return std::nullopt;
        // Hands-free modes run at low rates or in mono; the high-quality mode is wide-band stereo.
        const bool lowBandwidth = *rate <= 32000 || *channels == 1;
        const bool le = *signature.transport == RecordingOutputTransport::bluetoothLE;
        const RecordingOutputRouteProfile profile =
            le ? (lowBandwidth ? RecordingOutputRouteProfile::bluetoothLELowBandwidth
                               : RecordingOutputRouteProfile::bluetoothLEHighBandwidth)
               : (lowBandwidth ? RecordingOutputRouteProfile::bluetoothClassicLowBandwidth
                               : RecordingOutputRouteProfile::bluetoothClassicHighBandwidth);
        return RecordingOutputRouteKey{device.uid, profile};
    }
    default:
        return RecordingOutputRouteKey{device.uid, RecordingOutputRouteProfile::standard};
    }
}

} // namespace OrvoKeyboardHelper
