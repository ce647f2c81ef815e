#pragma once

namespace TessimarCore::AudioLevelMeter {

inline constexpr float defaultNoiseFloorDB = -55;
inline constexpr float defaultCeilingDB = -10;

// An RMS amplitude on a decibel scale: the floor and below give 0, the ceiling and above 1.
float normalizedLevel(float rms, float noiseFloorDB = defaultNoiseFloorDB,
                      float ceilingDB = defaultCeilingDB);

} // namespace TessimarCore::AudioLevelMeter
