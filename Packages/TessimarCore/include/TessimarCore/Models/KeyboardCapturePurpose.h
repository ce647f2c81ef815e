#pragma once

#include <QString>

#include <optional>

namespace TessimarCore {

// What a keyboard capture is for: dictation or the voice assistant.
enum class KeyboardCapturePurpose { dictation, orvoEcho };

// "dictation" or "orvoEcho".
QString rawValue(KeyboardCapturePurpose purpose);
std::optional<KeyboardCapturePurpose> keyboardCapturePurposeFromRawValue(const QString& rawValue);

} // namespace TessimarCore
