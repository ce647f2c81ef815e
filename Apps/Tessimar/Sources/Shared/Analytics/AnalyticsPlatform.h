#pragma once

#include <QString>

namespace OrvoKeyboard {

// The client a dictation event comes from ("platform"). The desktop programs report `macos`, the
// analytics vocabulary's word for the desktop client.
enum class AnalyticsPlatform { ios, iosKeyboard, macos };

// "ios", "ios_keyboard" or "macos".
QString rawValue(AnalyticsPlatform platform);

} // namespace OrvoKeyboard
