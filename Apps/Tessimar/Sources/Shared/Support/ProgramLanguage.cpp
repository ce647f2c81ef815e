#include <CommonAuth/CommonAuthResources.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Support/ProgramLanguage.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QFont>
#include <QGuiApplication>
#include <QLocale>

namespace OrvoKeyboard::ProgramLanguage {

namespace {

// Chinese, Japanese and Korean share the Han characters but draw some of them differently, and the
// desktop's fallback font follows the desktop's language, not the one chosen here: the chosen language's
// face of the CJK font stands behind the interface font for the characters that one lacks.
QString hanFamily(const QString& table) {
    if (table == QLatin1String("zh-Hans"))
        return QStringLiteral("Noto Sans CJK SC");
    if (table == QLatin1String("zh-Hant"))
        return QStringLiteral("Noto Sans CJK TC");
    if (table == QLatin1String("zh-Hant-HK"))
        return QStringLiteral("Noto Sans CJK HK");
    if (table == QLatin1String("ja"))
        return QStringLiteral("Noto Sans CJK JP");
    if (table == QLatin1String("ko"))
        return QStringLiteral("Noto Sans CJK KR");
    return {};
}

void preferHanFamily(const QString& family) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    QFont font = QGuiApplication::font();
    QStringList families = font.families();
    if (families.isEmpty())
        families.append(font.family());
    // Only the first CJK face counts; a language chosen again replaces the one before.
    families.erase(
        std::remove_if(families.begin() + 1, families.end(),
                       [](const QString& name) { return name.startsWith(QLatin1String("Noto Sans CJK")); }),
        families.end());
    if (!family.isEmpty())
        families.append(family);
    font.setFamilies(families);
    QGuiApplication::setFont(font);
}

} // namespace

void apply(const std::optional<QString>& language) {
    const QString tag = language.value_or(AppConfig::defaultLanguage());
    const QLocale locale(tag);
    if (language)
        QLocale::setDefault(locale);
    TessimarCore::LocalizedStrings::setLanguage(tag);
    preferHanFamily(hanFamily(TessimarCore::LocalizedStrings::language()));
    // The sign-in, account and feedback errors come from the account package's own catalogue, which
    // answers in English where it has no translation.
    CommonAuth::CommonAuthResources::installTranslations(locale);
}

} // namespace OrvoKeyboard::ProgramLanguage
