#pragma once

#include <QString>

namespace OrvoKeyboardHelper::RecordingTimeText {

// The last second whose elapsed time is shown; from the next one on the time left to the limit is.
inline constexpr qint64 lastElapsedSecondShown = 538;
// The recording time-out, in seconds.
inline constexpr qint64 recordingLimitSeconds = 599;

// The elapsed time out of ten minutes ("1:15 / 10:00"); a negative count reads 0:00.
QString elapsed(qint64 seconds);
// Whether the elapsed time is shown: while recording, from 30 to 538 s.
bool showsElapsed(bool isRecording, qint64 seconds);
// Whether the pill shows the time left instead: while recording, from 539 s on.
bool showsRemaining(bool isRecording, qint64 seconds);
// The time left to the limit ("1:00" at 539 s), never below 0:00.
QString remaining(qint64 seconds);

} // namespace OrvoKeyboardHelper::RecordingTimeText
