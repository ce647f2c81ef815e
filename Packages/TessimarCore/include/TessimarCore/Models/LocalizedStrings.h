#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace TessimarCore {

// The programs' one table of user-visible texts behind dotted localisation keys. The English source texts
// live in translations/en.json of this package (one "key": "text" line per key; add a key there and it
// is known to both programs). Other languages are Qt translation files over it: an id-based .ts file per
// language, compiled to orvokeyboard_<language>.qm; an installed translation answers the keys it holds,
// and every key it lacks falls back to the English text. A key with arguments ends in one " %@" per
// argument ("statusMenu.open %@").
class LocalizedStrings {
public:
    // The text of `key` in the current language; nothing when neither a translation nor the English table
    // holds it. Any thread.
    static std::optional<QString> text(const QString& key);
    // The text of `key`, or the key itself when there is none.
    static QString localized(const QString& key);
    // The same, with the arguments filling the text's "%@" placeholders in order.
    static QString localized(const QString& key, const QStringList& arguments);
    // The text of `key` for `count` things, with the arguments filling its placeholders. A count text has
    // its singular form under the key's name followed by ".one" ("dictionary.termCount.one %@" beside
    // "dictionary.termCount %@"), taken when the language has a singular and `count` is 1; Chinese,
    // Japanese and Korean have one form for every count, the key's own.
    static QString localizedCount(const QString& key, qint64 count, const QStringList& arguments = {});
    // "dictionary.termCount %@" → "dictionary.termCount.one %@".
    static QString singularKey(const QString& key);
    // Every key of the English table.
    static QStringList sourceKeys();
    // Installs the translation of `locale` found in `folder` (orvokeyboard_<language>.qm) into the
    // application; false when there is none. Main thread.
    static bool installTranslation(const QLocale& locale, const QString& folder);
};

} // namespace TessimarCore
