#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace TessimarCore {

// The programs' one table of user-visible texts behind dotted localisation keys. The English source texts
// live in translations/en.json of this package (one "key": "text" line per key; add a key there and it
// is known to both programs); each interface language the programs offer has a table of the same form
// beside it (ja.json, zh-Hant-HK.json), built into the library. The chosen language's table answers the
// keys it holds, and every key it lacks keeps its English text. A key with arguments ends in one " %@" per
// argument ("statusMenu.open %@"); a translation keeps the placeholders of the English text in their order.
class LocalizedStrings {
public:
    // The text of `key` in the current language; nothing when neither its table nor the English table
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

    // The languages with a table of their own besides English, as BCP 47 tags.
    static QStringList translatedLanguages();
    // Makes the table of `language` (a BCP 47 tag such as "ja" or "zh-Hant-HK"; a regional tag such as
    // "ja-JP" takes the table of its language) the one that answers, read from `folder` (the library's
    // own tables by default) as "<tag>.json"; English answers alone for a language without a table, and
    // for "en". False when no table was found. Any thread; the programs call it once at start-up.
    static bool setLanguage(const QString& language, const QString& folder = builtInFolder());
    // The tag of the table that answers now; "en" when English answers alone.
    static QString language();

    // The folder of the tables built into the library.
    static QString builtInFolder();
};

} // namespace TessimarCore
