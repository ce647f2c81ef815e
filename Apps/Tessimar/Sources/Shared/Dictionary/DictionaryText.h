#pragma once

#include <QChar>
#include <QString>
#include <QStringView>

namespace OrvoKeyboard {

// The dictionary's white-space set: Unicode space, line and paragraph separators, U+0009 to U+000D and
// U+0085. Every member is a BMP character, so testing UTF-16 units one by one is exact.
bool isDictionaryWhitespace(QChar character);

// The text without leading and trailing characters of the white-space set; inner ones stay.
QString dictionaryTrimmed(const QString& text);

// A term's display form: the text split at every white-space character, empty pieces dropped, the pieces
// joined with single spaces. Letters and case stay as written.
QString dictionaryDisplayForm(QStringView text);

// The one rule by which two dictionary terms count as the same term: the display form, lower-cased
// (locale-independent). Nothing else is folded: accents, width and punctuation stay.
QString dictionaryNormalized(const QString& text);

} // namespace OrvoKeyboard
