#include <CommonKit/LogKit.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <memory>
#include <mutex>

namespace TessimarCore {
namespace {

const CommonKit::LogCategory localizedStringsLog{QStringLiteral("LocalizedStrings")};

using StringTable = QHash<QString, QString>;

std::optional<StringTable> loadStringTable(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (!document.isObject()) {
        CommonKit::logError(QStringLiteral("The string table %1 could not be read: %2")
                                .arg(QFileInfo(path).fileName(), error.errorString()),
                            localizedStringsLog);
        return std::nullopt;
    }
    StringTable texts;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString())
            texts.insert(it.key(), it.value().toString());
    }
    return texts;
}

const StringTable& englishTexts() {
    // Built into the program, so only a broken build finds none; the keys then show as they are.
    static const StringTable texts =
        loadStringTable(QDir(LocalizedStrings::builtInFolder()).filePath(QStringLiteral("en.json")))
            .value_or(StringTable());
    return texts;
}

// The table of the chosen language; null while English answers alone.
struct CurrentStringTable {
    std::mutex mutex;
    QString language = QStringLiteral("en");
    std::shared_ptr<const StringTable> texts;
};

CurrentStringTable& currentStringTable() {
    static CurrentStringTable current;
    return current;
}

std::shared_ptr<const StringTable> chosenLanguageTexts() {
    CurrentStringTable& current = currentStringTable();
    const std::lock_guard lock(current.mutex);
    return current.texts;
}

// The tags a table may be named by for `language`, most specific first: the tag itself, then those the
// locale spells it with ("zh-TW" is "zh-Hant-TW"), each shortened from its end ("zh-Hant-TW", "zh-Hant").
QStringList candidateLanguageTags(const QString& language) {
    QStringList tags{language};
    tags.append(QLocale(language).uiLanguages());
    QStringList candidates;
    for (QString tag : std::as_const(tags)) {
        tag.replace(QLatin1Char('_'), QLatin1Char('-'));
        while (!tag.isEmpty()) {
            if (!candidates.contains(tag))
                candidates.append(tag);
            const qsizetype dash = tag.lastIndexOf(QLatin1Char('-'));
            tag = dash < 0 ? QString() : tag.left(dash);
        }
    }
    return candidates;
}

} // namespace

std::optional<QString> LocalizedStrings::text(const QString& key) {
    if (key.isEmpty())
        return std::nullopt;
    if (const std::shared_ptr<const StringTable> chosen = chosenLanguageTexts()) {
        const auto translated = chosen->constFind(key);
        if (translated != chosen->constEnd())
            return *translated;
    }
    const auto english = englishTexts().constFind(key);
    if (english == englishTexts().constEnd())
        return std::nullopt;
    return *english;
}

QString LocalizedStrings::localized(const QString& key) {
    return text(key).value_or(key);
}

QString LocalizedStrings::localized(const QString& key, const QStringList& arguments) {
    QString text = localized(key);
    qsizetype from = 0;
    for (const QString& argument : arguments) {
        const qsizetype at = text.indexOf(QLatin1String("%@"), from);
        if (at < 0)
            break;
        text.replace(at, 2, argument);
        from = at + argument.size();
    }
    return text;
}

QString LocalizedStrings::singularKey(const QString& key) {
    const qsizetype arguments = key.indexOf(QLatin1Char(' '));
    return arguments < 0 ? key + QStringLiteral(".one")
                         : key.left(arguments) + QStringLiteral(".one") + key.mid(arguments);
}

QString LocalizedStrings::localizedCount(const QString& key, qint64 count, const QStringList& arguments) {
    static const QList<QLocale::Language> oneForm{QLocale::Chinese, QLocale::Japanese, QLocale::Korean};
    const bool singular = count == 1 && !oneForm.contains(QLocale().language());
    if (singular && text(singularKey(key)))
        return localized(singularKey(key), arguments);
    return localized(key, arguments);
}

QStringList LocalizedStrings::sourceKeys() {
    return englishTexts().keys();
}

QStringList LocalizedStrings::translatedLanguages() {
    return {QStringLiteral("zh-Hans"), QStringLiteral("zh-Hant"), QStringLiteral("zh-Hant-HK"),
            QStringLiteral("ja"), QStringLiteral("ko")};
}

bool LocalizedStrings::setLanguage(const QString& language, const QString& folder) {
    const QString english = QStringLiteral("en");
    QString found;
    std::shared_ptr<const StringTable> texts;
    for (const QString& tag : candidateLanguageTags(language)) {
        if (tag == english) {
            found = english;
            break;
        }
        if (std::optional<StringTable> table =
                loadStringTable(QDir(folder).filePath(tag + QStringLiteral(".json")))) {
            found = tag;
            texts = std::make_shared<const StringTable>(std::move(*table));
            break;
        }
    }
    CurrentStringTable& current = currentStringTable();
    const std::lock_guard lock(current.mutex);
    current.language = texts ? found : english;
    current.texts = std::move(texts);
    return !found.isEmpty();
}

QString LocalizedStrings::language() {
    CurrentStringTable& current = currentStringTable();
    const std::lock_guard lock(current.mutex);
    return current.language;
}

QString LocalizedStrings::builtInFolder() {
    return QStringLiteral(":/TessimarCore/translations");
}

} // namespace TessimarCore
