#pragma once

#include <QtGlobal>

#include <optional>
#include <vector>

namespace TessimarCore {

// Smooths band levels (dB) over time: 30 ms to rise, 60 ms to fall. A first update, a change of band
// count or a time that does not advance starts again from the raw values.
struct VoiceSpectralBandSmoother {
    std::optional<std::vector<float>> levels;
    quint64 lastTimestampNanos = 0;

    std::vector<float> update(const std::vector<float>& rawLevels, quint64 timestampNanos);
};

} // namespace TessimarCore
