#include "RecordingTimeText.h"

#include <algorithm>

namespace OrvoKeyboardHelper::RecordingTimeText {

namespace {

QString minutesAndSeconds(qint64 seconds) {
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString elapsed(qint64 seconds) {
    return minutesAndSeconds(std::max<qint64>(seconds, 0)) + QStringLiteral(" / ") + minutesAndSeconds(600);
}

bool showsElapsed(bool isRecording, qint64 seconds) {
    return isRecording && seconds >= 30 && seconds <= lastElapsedSecondShown;
}

bool showsRemaining(bool isRecording, qint64 seconds) {
    return isRecording && seconds > lastElapsedSecondShown;
}

QString remaining(qint64 seconds) {
    return minutesAndSeconds(std::max<qint64>(0, recordingLimitSeconds - seconds));
}

} // namespace OrvoKeyboardHelper::RecordingTimeText
