#include <TessimarCore/Models/LocaleParts.h>

#include <QLocale>
#include <QStringList>

namespace TessimarCore {
namespace {

bool isLetters(const QString& part, int length) {
    if (part.size() != length)
        return false;
    return std::all_of(part.begin(), part.end(), [](QChar c) { return c.isLetter() && c.unicode() < 0x80; });
}

bool isDigits(const QString& part, int length) {
    if (part.size() != length)
        return false;
    return std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

LocaleParts LocaleParts::fromIdentifier(const QString& identifier) {
    QString name = identifier.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0).trimmed();
    name.replace(QLatin1Char('_'), QLatin1Char('-'));
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("POSIX"))
        return {};
    const QStringList parts = name.split(QLatin1Char('-'));
    LocaleParts locale;
    locale.language = parts.first().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString& part = parts[i];
        if (!locale.script && !locale.region && isLetters(part, 4))
            locale.script = part.toLower();
        else if (!locale.region && (isLetters(part, 2) || isDigits(part, 3)))
            locale.region = part.toUpper();
    }
    return locale;
}

LocaleParts LocaleParts::current() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            return fromIdentifier(value);
    }
    return fromIdentifier(QLocale::system().name());
}

} // namespace TessimarCore
