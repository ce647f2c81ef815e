#pragma once

#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <optional>

namespace OrvoKeyboard {

// Choosing a term package's text in the user's language.
namespace PackageSchema {

// The localisation keys in the order the user prefers them: for each preferred language in turn, a key
// naming exactly that language, then one with the same language and script, then one with the same
// language. Keys no preference matches are left out.
QStringList preferredLocalizations(const QStringList& keys, const QStringList& preferredLanguages);

// The text of the most preferred localisation, or `base` when there is none (or no map).
QString resolveLocalized(const QString& base, const std::optional<QHash<QString, QString>>& localizations,
                         const QStringList& preferredLanguages = QLocale::system().uiLanguages());

} // namespace PackageSchema
} // namespace OrvoKeyboard
