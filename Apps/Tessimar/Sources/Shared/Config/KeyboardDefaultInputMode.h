#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace OrvoKeyboard {

// The stored first input mode of a keyboard front end that shares these sources; the desktop programs
// neither read nor write it.
enum class KeyboardDefaultInputMode { voiceFirst, keyboardFirst };

namespace KeyboardDefaultInputModes {

constexpr KeyboardDefaultInputMode defaultValue = KeyboardDefaultInputMode::voiceFirst;
QList<KeyboardDefaultInputMode> allCases();
QString rawValue(KeyboardDefaultInputMode mode);
std::optional<KeyboardDefaultInputMode> fromRawValue(const QString& rawValue);

} // namespace KeyboardDefaultInputModes
} // namespace OrvoKeyboard
