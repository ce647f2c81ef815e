#pragma once

#include <QString>
#include <QVariant>

namespace OrvoKeyboardHelper {

// How a stored dictation is produced again: its text refined again (or, when blank, the recording
// transcribed again), or the recording transcribed and refined again. On the wire "automatic" and
// "fromAudio".
enum class HistoryRetryMode { automatic, fromAudio };

// Only the exact text "fromAudio" asks for the recording; anything else, a missing value included, is
// automatic.
HistoryRetryMode historyRetryModeFromNotificationValue(const QVariant& value);
QString rawValue(HistoryRetryMode mode);

} // namespace OrvoKeyboardHelper
