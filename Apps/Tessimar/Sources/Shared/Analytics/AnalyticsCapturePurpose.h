#pragma once

#include <QString>

namespace OrvoKeyboard {

// What a capture was for ("capture_purpose"); the desktop programs report none.
enum class AnalyticsCapturePurpose { dictation, orvoEcho };

// "dictation" or "orvo_echo".
QString rawValue(AnalyticsCapturePurpose purpose);

} // namespace OrvoKeyboard
