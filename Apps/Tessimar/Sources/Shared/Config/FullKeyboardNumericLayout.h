#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace OrvoKeyboard {

// The stored numeric layout of a full keyboard front end that shares these sources (a full-width row or
// a nine-key pad); the desktop programs carry the type but neither read nor show it.
enum class FullKeyboardNumericLayout { fullWidth, nineKey };

namespace FullKeyboardNumericLayouts {

QList<FullKeyboardNumericLayout> allCases();
QString rawValue(FullKeyboardNumericLayout layout);
std::optional<FullKeyboardNumericLayout> fromRawValue(const QString& rawValue);
// Never fails: exactly "nineKey" gives nineKey, anything else (or nothing) fullWidth.
FullKeyboardNumericLayout fromStoredValue(const std::optional<QString>& storedValue);
QString titleKey(FullKeyboardNumericLayout layout);

} // namespace FullKeyboardNumericLayouts
} // namespace OrvoKeyboard
