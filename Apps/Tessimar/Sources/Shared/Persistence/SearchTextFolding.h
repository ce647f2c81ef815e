#pragma once

#include <QString>
#include <QStringView>

namespace OrvoKeyboard {

// The form in which search compares texts without regard to case or diacritics: canonical decomposition
// with the combining marks dropped, then case folding. "Café", "CAFE" and "cafe" fold alike.
namespace SearchTextFolding {

QString folded(QStringView text);
// Appends the fold of UTF-8 text to `out` (malformed sequences fold to U+FFFD), for the store's search
// function, which folds every row it looks at.
void appendFoldedUtf8(const char* data, qsizetype size, QString& out);

} // namespace SearchTextFolding
} // namespace OrvoKeyboard
