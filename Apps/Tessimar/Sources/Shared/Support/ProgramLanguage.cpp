#include <CommonAuth/CommonAuthResources.h>
#include <Shared/Support/ProgramLanguage.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QCoreApplication>
#include <QDir>
#include <QLocale>

namespace OrvoKeyboard::ProgramLanguage {

void apply(const std::optional<QString>& language) {
    const QLocale locale = language ? QLocale(*language) : QLocale::system();
    if (language)
        QLocale::setDefault(locale);
    TessimarCore::LocalizedStrings::installTranslation(
        locale, QDir(QCoreApplication::applicationDirPath())
                    .filePath(QStringLiteral("../share/orvokeyboard/translations")));
    // The sign-in, account and feedback errors come from the account package's own catalogue, which
    // answers in English where it has no translation.
    CommonAuth::CommonAuthResources::installTranslations(locale);
}

} // namespace OrvoKeyboard::ProgramLanguage
