#include <CommonKit/LogKit.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTranslator>

namespace TessimarCore {
namespace {

const CommonKit::LogCategory localizedStringsLog{QStringLiteral("LocalizedStrings")};

QHash<QString, QString> loadEnglish() {
    QFile file(QStringLiteral(":/TessimarCore/translations/en.json"));
    QJsonParseError error{};
    const QJsonDocument document =
        file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll(), &error) : QJsonDocument();
    if (!document.isObject()) {
        // Built into the program, so only a broken build gets here; the keys then show as they are.
        CommonKit::logError(QStringLiteral("The English string table could not be read"),
                            localizedStringsLog);
        return {};
    }
    QHash<QString, QString> texts;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        texts.insert(it.key(), it.value().toString());
    return texts;
}

const QHash<QString, QString>& englishTexts() {
    static const QHash<QString, QString> texts = loadEnglish();
    return texts;
}

} // namespace

std::optional<QString> LocalizedStrings::text(const QString& key) {
    if (key.isEmpty())
        return std::nullopt;
    const QByteArray id = key.toUtf8();
    const QString translated = qtTrId(id.constData());
    if (translated != key)
        return translated;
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

bool LocalizedStrings::installTranslation(const QLocale& locale, const QString& folder) {
    // Owned by the application once installed.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(locale, QStringLiteral("orvokeyboard"), QStringLiteral("_"), folder) &&
        QCoreApplication::installTranslator(translator))
        return true;
    delete translator;
    return false;
}

} // namespace TessimarCore
