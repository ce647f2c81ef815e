#pragma once

#include <QByteArray>

namespace TessimarCore {

// The audio a cancelled recording captured, so that it can still be kept; never empty.
struct CancelledRecordingAudio {
    QByteArray pcmData;
    // Seconds: the byte count divided by 32000.
    double duration = 0;

    friend bool operator==(const CancelledRecordingAudio&, const CancelledRecordingAudio&) = default;
};

} // namespace TessimarCore
