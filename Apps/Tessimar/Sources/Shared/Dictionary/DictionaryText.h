#pragma once

#include <QString>

namespace OrvoKeyboard {

// The one rule by which two dictionary terms count as the same term: the text split at every white-space
// or line-break character, empty pieces dropped, the pieces joined with single spaces, then lower-cased
// (locale-independent). Nothing else is folded: accents, width and punctuation stay.
QString dictionaryNormalized(const QString& text);

} // namespace OrvoKeyboard
