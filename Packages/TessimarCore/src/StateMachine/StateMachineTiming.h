#pragma once

#include <QtGlobal>

namespace TessimarCore {

// Held this long (counted from the key press) the primary key records push-to-talk.
inline constexpr qint64 longPressThresholdMS = 600;
// A second press within this long after the release makes a double tap.
inline constexpr qint64 doubleClickWindowMS = 400;
// A stop before this is a short press.
inline constexpr qint64 shortPressStopMS = 600;
// A recording shorter than this is not transcribed.
inline constexpr qint64 tooBriefForTranscriptionMS = 1000;
// The longest recording.
inline constexpr qint64 maximumRecordingMS = 599'000;
// The longest recorder preparation.
inline constexpr qint64 initializationTimeoutMS = 15'000;

} // namespace TessimarCore
