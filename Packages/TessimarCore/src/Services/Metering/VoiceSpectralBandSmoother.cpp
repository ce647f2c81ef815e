#include <TessimarCore/Services/Metering/VoiceSpectralBandSmoother.h>

#include <cmath>

namespace TessimarCore {

std::vector<float> VoiceSpectralBandSmoother::update(const std::vector<float>& rawLevels,
                                                     quint64 timestampNanos) {
    if (levels && levels->size() == rawLevels.size() && lastTimestampNanos != 0 &&
        timestampNanos > lastTimestampNanos) {
        const double dt = double(timestampNanos - lastTimestampNanos) / 1e9;
        for (std::size_t i = 0; i < rawLevels.size(); ++i) {
            float& level = (*levels)[i];
            const double tau = rawLevels[i] > level ? 0.03 : 0.06;
            level = static_cast<float>(level + (rawLevels[i] - level) * (1 - std::exp(-dt / tau)));
        }
        lastTimestampNanos = timestampNanos;
        return *levels;
    }
    levels = rawLevels;
    lastTimestampNanos = timestampNanos;
    return rawLevels;
}

} // namespace TessimarCore
