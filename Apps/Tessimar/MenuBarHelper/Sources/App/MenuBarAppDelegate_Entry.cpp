#include <CommonKit/BundleInfo.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/TerminationSignals.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/AppRuntime.h>
#include <Shared/Config/ProgramBundleInfo.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/InterProcess/SingleInstanceActivation.h>
#include <TessimarCore/Models/LanguageVariantPreferences.h>
#include <TessimarCore/Models/LocaleParts.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Models/PreferredLanguagesResolver.h>

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QSessionManager>
#include <QTimer>

#include <App/MenuBarAppDelegate.h>

// The helper's process entry.

namespace OrvoKeyboardHelper {

using OrvoKeyboard::AppConfig;

namespace {

const CommonKit::LogCategory category{QStringLiteral("MenuBarHelper")};

void configureLogging() {
    const bool alpha = AppConfig::variant() == QLatin1String("alpha");
    CommonKit::LogKit& log = CommonKit::LogKit::shared();
    log.setPrivacyMode(alpha ? CommonKit::LogPrivacyMode::developer : CommonKit::LogPrivacyMode::production);
    log.setDeveloperFileLoggingAuthorized(alpha);
    log.setMinimumLevel(CommonKit::LogLevel::warning);
}

// The language the user chose in the main program, shared by both programs; the desktop's language when
// none was chosen. Its translation, when one is installed, answers over the built-in English texts.
void applySelectedLanguage() {
    const std::optional<QString> language =
        AppConfig::sharedDefaults()->string(AppConfig::selectedLanguageKey);
    const QLocale locale = language ? QLocale(*language) : QLocale::system();
    if (language)
        QLocale::setDefault(locale);
    TessimarCore::LocalizedStrings::installTranslation(
        locale, QDir(QCoreApplication::applicationDirPath())
                    .filePath(QStringLiteral("../share/orvokeyboard/translations")));
}

} // namespace

int MenuBarAppDelegate::main(int argc, char** argv) {
    CommonKit::BundleInfo::setMain(
        OrvoKeyboard::ProgramBundleInfo::forLaunch(OrvoKeyboard::ProgramBundleInfo::Program::helper));
    QApplication application(argc, argv);
    configureLogging();
    applySelectedLanguage();
    const bool unitTestHost = OrvoKeyboard::AppRuntime::mode() == OrvoKeyboard::AppRuntime::Mode::unitTest;
    if (!unitTestHost) {
        TessimarCore::LanguageVariantPreferences::initializeIfNeeded(
            AppConfig::sharedDefaults().get(), TessimarCore::LocaleParts::current(),
            TessimarCore::PreferredLanguagesResolver::resolved());
    }
    // No taskbar entry: the helper's windows are tool windows, and closing the popover or the overlay
    // never ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    // From here on SIGTERM and SIGINT wait for the event loop, which takes them through the quit path.
    CommonKit::TerminationSignals terminationSignals;
    OrvoKeyboard::SingleInstanceActivation activation(OrvoKeyboard::InterProcessChannel::busName(
        OrvoKeyboard::InterProcessChannel::Role::helperApplication));
    switch (activation.claim()) {
    case OrvoKeyboard::SingleInstanceActivation::Outcome::primary:
        break;
    case OrvoKeyboard::SingleInstanceActivation::Outcome::activatedRunning:
        return 0;
    case OrvoKeyboard::SingleInstanceActivation::Outcome::failed:
        return 1;
    }

    MenuBarAppDelegate delegate(Collaborators{.unitTestHost = unitTestHost});
    QObject::connect(&activation, &OrvoKeyboard::SingleInstanceActivation::reopenRequested, &delegate,
                     &MenuBarAppDelegate::applicationDidBecomeActive);
    QObject::connect(&terminationSignals, &CommonKit::TerminationSignals::received, &delegate,
                     &MenuBarAppDelegate::terminate);
    // The desktop session ends.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &delegate,
                     [&delegate](QSessionManager&) { delegate.terminate(); });
    QTimer::singleShot(0, &delegate, &MenuBarAppDelegate::applicationDidFinishLaunching);

    CommonKit::logInfo(QStringLiteral("MenuBar Helper starting run loop"), category);
    return QApplication::exec();
}

} // namespace OrvoKeyboardHelper
