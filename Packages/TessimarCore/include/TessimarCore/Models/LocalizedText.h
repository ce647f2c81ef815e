#pragma once

#include <QString>

namespace TessimarCore {

// The text of a localisation key in the loaded translations (Qt's id-based lookup), or the built-in
// English text when no translation holds the key.
inline QString localizedText(const char* key, const char* english) {
    const QString translated = qtTrId(key);
    return translated == QLatin1String(key) ? QString::fromUtf8(english) : translated;
}

} // namespace TessimarCore
