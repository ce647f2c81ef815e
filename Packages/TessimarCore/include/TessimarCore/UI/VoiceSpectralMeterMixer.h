#pragma once

#include <optional>
#include <vector>

namespace TessimarCore {

// Turns a level and optional spectral residuals into bar heights (0...1): a centre-weighted envelope,
// into which the voice's spectral shape fades between levels 0.04 and 0.15.
namespace VoiceSpectralMeterMixer {

std::vector<double> levels(float globalLevel, const std::optional<std::vector<float>>& residuals,
                           int barCount, float mix, bool reduceMotion);

// The envelope alone: 1 at the centre falling to 0.6 at the edges.
std::vector<double> envelope(int barCount);

// Clamps to 0...1 and spreads what was cut over the bars with headroom, keeping `preservingTotal`.
std::vector<double> redistributeClippedLevels(std::vector<double> levels, double preservingTotal);

} // namespace VoiceSpectralMeterMixer
} // namespace TessimarCore
