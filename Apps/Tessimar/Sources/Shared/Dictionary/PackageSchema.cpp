#include <Shared/Dictionary/PackageSchema.h>

namespace OrvoKeyboard::PackageSchema {
namespace {

struct LanguageTag {
    QString whole;
    QString language;
    QString script;
};

LanguageTag parsed(const QString& identifier) {
    LanguageTag tag;
    tag.whole = identifier.trimmed().replace(QLatin1Char('_'), QLatin1Char('-')).toLower();
    const QStringList parts = tag.whole.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    tag.language = parts.value(0);
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (parts[i].size() == 4)
            tag.script = parts[i];
    }
    return tag;
}

} // namespace

QStringList preferredLocalizations(const QStringList& keys, const QStringList& preferredLanguages) {
    QStringList ordered;
    const auto addFirst = [&](auto matches) {
        for (const QString& key : keys) {
            if (!ordered.contains(key) && matches(parsed(key))) {
                ordered.append(key);
                return true;
            }
        }
        return false;
    };
    for (const QString& preference : preferredLanguages) {
        const LanguageTag wanted = parsed(preference);
        if (wanted.language.isEmpty())
            continue;
        addFirst([&](const LanguageTag& tag) { return tag.whole == wanted.whole; }) ||
            addFirst([&](const LanguageTag& tag) {
                return tag.language == wanted.language && !wanted.script.isEmpty() &&
                       tag.script == wanted.script;
            }) ||
            addFirst([&](const LanguageTag& tag) { return tag.language == wanted.language; });
    }
    return ordered;
}

QString resolveLocalized(const QString& base, const std::optional<QHash<QString, QString>>& localizations,
                         const QStringList& preferredLanguages) {
    if (!localizations || localizations->isEmpty())
        return base;
    const QStringList preferred = preferredLocalizations(localizations->keys(), preferredLanguages);
    if (preferred.isEmpty())
        return base;
    return localizations->value(preferred.first(), base);
}

} // namespace OrvoKeyboard::PackageSchema
