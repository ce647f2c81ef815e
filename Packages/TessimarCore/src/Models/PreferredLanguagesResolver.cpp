#include <TessimarCore/Models/PreferredLanguagesResolver.h>

#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <mutex>

namespace TessimarCore {
namespace {

std::mutex applicationLanguagesLock;
QStringList applicationLanguages;

QString comparisonForm(const QString& tag) {
    QString form = tag.trimmed();
    form.replace(QLatin1Char('_'), QLatin1Char('-'));
    return form.toLower();
}

bool isOrStartsWith(const QString& form, QLatin1String language) {
    return form == language || (form.startsWith(language) && form.size() > language.size() &&
                                form.at(language.size()) == QLatin1Char('-'));
}

// "zh_CN.UTF-8@variant" -> "zh_CN"; nothing for the C and POSIX locales.
std::optional<QString> tagOfLocaleName(QString name) {
    name = name.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0).trimmed();
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX"))
        return std::nullopt;
    return name;
}

QStringList userLanguages() {
    QStringList languages;
    for (const QString& entry :
         qEnvironmentVariable("LANGUAGE").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (const auto tag = tagOfLocaleName(entry))
            languages.append(*tag);
    }
    if (!languages.isEmpty())
        return languages;
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const auto tag = tagOfLocaleName(qEnvironmentVariable(variable)))
            return {*tag};
    }
    return {};
}

} // namespace

PreferredLanguagesResolver::Sources PreferredLanguagesResolver::platformSources() {
    Sources sources;
    sources.process = QLocale::system().uiLanguages();
    {
        std::lock_guard lock(applicationLanguagesLock);
        sources.application = applicationLanguages;
    }
    sources.user = userLanguages();
    return sources;
}

void PreferredLanguagesResolver::setApplicationLanguages(const QStringList& languages) {
    std::lock_guard lock(applicationLanguagesLock);
    applicationLanguages = languages;
}

QStringList PreferredLanguagesResolver::resolved() {
    return resolved(platformSources());
}

QStringList PreferredLanguagesResolver::resolved(const Sources& sources) {
    QStringList merged;
    for (const QStringList* source : {&sources.process, &sources.application, &sources.user}) {
        for (const QString& language : *source) {
            if (!merged.contains(language))
                merged.append(language);
        }
    }
    if (merged.isEmpty())
        merged.append(QStringLiteral("en"));
    return merged;
}

std::optional<QStringList> PreferredLanguagesResolver::resolvedRaw() {
    QStringList user = userLanguages();
    if (user.isEmpty())
        return std::nullopt;
    return user;
}

std::optional<QStringList> PreferredLanguagesResolver::wirePreferredLanguages() {
    return wirePreferredLanguages(resolvedRaw());
}

std::optional<QStringList>
PreferredLanguagesResolver::wirePreferredLanguages(const std::optional<QStringList>& tags) {
    if (!tags)
        return std::nullopt;
    QStringList wire;
    for (const QString& tag : *tags) {
        const auto canonical = normalizedWireTag(tag);
        if (!canonical || wire.contains(*canonical))
            continue;
        wire.append(*canonical);
        if (wire.size() == maxWirePreferredLanguages)
            break;
    }
    if (wire.isEmpty())
        return std::nullopt;
    return wire;
}

std::optional<QString> PreferredLanguagesResolver::normalizedWireTag(const QString& tag) {
    static const QSet<QString> grandfathered{
        QStringLiteral("art-lojban"), QStringLiteral("cel-gaulish"), QStringLiteral("no-bok"),
        QStringLiteral("no-nyn"),     QStringLiteral("zh-guoyu"),    QStringLiteral("zh-hakka"),
        QStringLiteral("zh-min"),     QStringLiteral("zh-min-nan"),  QStringLiteral("zh-xiang"),
    };
    static const QRegularExpression pattern(QStringLiteral(
        "^(?<language>[A-Za-z]{2,3})(?:-(?<script>[A-Za-z]{4}))?(?:-(?<region>[A-Za-z]{2}|[0-9]{3}))?"
        "(?:-(?:[A-Za-z0-9]{5,8}|[0-9][A-Za-z0-9]{3}))*(?:-[0-9A-WY-Za-wy-z](?:-[A-Za-z0-9]{2,8})+)*"
        "(?:-[xX](?:-[A-Za-z0-9]{1,8})+)?$"));

    QString candidate = tag.trimmed();
    candidate.replace(QLatin1Char('_'), QLatin1Char('-'));
    if (grandfathered.contains(candidate.toLower()))
        return std::nullopt;
    const QRegularExpressionMatch match = pattern.match(candidate);
    if (!match.hasMatch())
        return std::nullopt;
    const QString language = match.captured(u"language").toLower();
    if (language == QLatin1String("und"))
        return std::nullopt;
    QString canonical = language;
    if (const QString script = match.captured(u"script"); !script.isEmpty())
        canonical += QLatin1Char('-') + script.left(1).toUpper() + script.mid(1).toLower();
    if (const QString region = match.captured(u"region"); !region.isEmpty())
        canonical += QLatin1Char('-') + region.toUpper();
    return canonical;
}

std::optional<QString> PreferredLanguagesResolver::normalizedIdentifier(const std::optional<QString>& tag) {
    if (!tag)
        return std::nullopt;
    QString form = comparisonForm(*tag);
    if (form.isEmpty())
        return std::nullopt;
    return form;
}

bool PreferredLanguagesResolver::isChineseIdentifier(const QString& tag) {
    const QString form = comparisonForm(tag);
    return isOrStartsWith(form, QLatin1String("zh")) || isOrStartsWith(form, QLatin1String("cmn")) ||
           isOrStartsWith(form, QLatin1String("yue"));
}

bool PreferredLanguagesResolver::isKnownNonChineseCJKIdentifier(const QString& tag) {
    const QString form = comparisonForm(tag);
    return isOrStartsWith(form, QLatin1String("ja")) || isOrStartsWith(form, QLatin1String("ko"));
}

bool PreferredLanguagesResolver::isSimplifiedChineseIdentifier(const QString& tag) {
    const QString form = comparisonForm(tag);
    if (form.isEmpty())
        return false;
    if (form == QLatin1String("zh") || form.startsWith(QLatin1String("zh-hans")))
        return true;
    for (const char* traditional : {"zh-hant", "zh-tw", "zh-hk", "zh-mo"}) {
        if (form.startsWith(QLatin1String(traditional)))
            return false;
    }
    return form.startsWith(QLatin1String("zh-cn")) || form.startsWith(QLatin1String("zh-sg"));
}

} // namespace TessimarCore
