#include <CommonAuth/CommonAuthResources.h>

#include <QCoreApplication>
#include <QTranslator>

#include <mutex>

namespace CommonAuth {

QString CommonAuthResources::catalogueDirectory() {
    return QStringLiteral(":/CommonAuth/translations");
}

bool CommonAuthResources::installTranslations(const QLocale& locale) {
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [&locale] {
        auto* translator = new QTranslator(QCoreApplication::instance());
        const bool loaded = translator->load(locale, QStringLiteral("CommonAuth"), QStringLiteral("_"),
                                             catalogueDirectory()) ||
                            translator->load(QStringLiteral("CommonAuth_en"), catalogueDirectory());
        installed = loaded && QCoreApplication::installTranslator(translator);
        if (!installed)
            delete translator;
    });
    return installed;
}

} // namespace CommonAuth
