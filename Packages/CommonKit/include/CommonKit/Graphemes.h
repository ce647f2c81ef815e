#pragma once

#include <QString>
#include <QStringView>

namespace CommonKit {

// User-perceived characters (extended grapheme clusters): the unit in which a text's length is counted
// and at which it is cut, so that an emoji or a letter with its accents is never split.

// The number of user-perceived characters of the text.
qsizetype graphemeCount(QStringView text);

// The first `count` user-perceived characters of the text; the whole text when it has no more.
QString leadingGraphemes(const QString& text, qsizetype count);

// The same, no longer than `maxCodeUnits` UTF-16 code units: it ends after the last whole character that
// fits, or, where the first character alone does not fit, after the last whole code point that does.
QString leadingGraphemes(const QString& text, qsizetype count, qsizetype maxCodeUnits);

} // namespace CommonKit
