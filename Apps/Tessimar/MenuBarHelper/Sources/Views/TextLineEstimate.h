#pragma once

#include <QString>

namespace OrvoKeyboardHelper::TextLineEstimate {

// The lines a popup reserves for `trimmed` (already trimmed, not empty): the line-feed pieces, or the
// characters (as a reader counts them) over `charactersPerLine`, whichever is more.
qsizetype lines(const QString& trimmed, int charactersPerLine);

} // namespace OrvoKeyboardHelper::TextLineEstimate
