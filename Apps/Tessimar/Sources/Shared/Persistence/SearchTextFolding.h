#pragma once

#include <QString>
#include <QStringView>

namespace OrvoKeyboard {

// The form in which search compares texts without regard to case or diacritics: canonical decomposition
// with the combining marks dropped, then case folding. "Café", "CAFE" and "cafe" fold alike.
namespace SearchTextFolding {

QString folded(QStringView text);

} // namespace SearchTextFolding
} // namespace OrvoKeyboard
