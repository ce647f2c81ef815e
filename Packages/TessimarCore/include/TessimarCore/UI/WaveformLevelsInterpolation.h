#pragma once

#include <vector>

namespace TessimarCore {

// Glides bar levels linearly from where they are to a new target over a short span.
struct WaveformLevelsInterpolation {
    std::vector<double> startLevels;
    std::vector<double> targetLevels;
    double startTime = 0;
    double endTime = 0;

    void retarget(const std::vector<double>& to, double at, double duration);
    double level(double at, int index) const;
};

} // namespace TessimarCore
