#pragma once

#include <QtGlobal>

#include <vector>

namespace TessimarCore {

// One published result of the spectral meter: the session it belongs to, the capture time of the block
// that produced it, the broadband level (0...1) and one residual per band (each within -1...1).
struct VoiceSpectralAnalysis {
    quint32 sessionEpoch = 0;
    quint64 timestampNanos = 0;
    float broadbandLevel = 0;
    std::vector<float> residuals;

    friend bool operator==(const VoiceSpectralAnalysis&, const VoiceSpectralAnalysis&) = default;
};

} // namespace TessimarCore
