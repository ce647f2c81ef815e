#pragma once

#include <QString>

#include <optional>

namespace OrvoKeyboard {

// The programs' string table: the user-visible texts behind dotted localisation keys. A loaded translation
// (Qt's id-based lookup) wins; otherwise the built-in English text of the key.
class LocalizedStrings {
public:
    // The text of `key` in the current locale; nothing when neither a translation nor the table has one.
    static std::optional<QString> text(const QString& key);
    // The text of `key`, or the key itself when there is none.
    static QString localized(const QString& key);
};

} // namespace OrvoKeyboard
