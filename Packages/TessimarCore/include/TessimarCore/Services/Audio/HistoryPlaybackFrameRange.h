#pragma once

#include <QtGlobal>

#include <optional>

namespace TessimarCore {

// The frames of a segment that starts at a time and runs to the last playable frame.
struct HistoryPlaybackFrameRange {
    qint64 startFrame = 0;
    quint32 frameCount = 0;

    // Nothing without a positive rate and frame count, or when no frame or more than 2^32 - 1 frames
    // remain. A negative or not-a-number start counts as 0.
    static std::optional<HistoryPlaybackFrameRange> make(double startTime, double sampleRate,
                                                         qint64 playableFrameCount);

    friend bool operator==(const HistoryPlaybackFrameRange&, const HistoryPlaybackFrameRange&) = default;
};

} // namespace TessimarCore
