#include <CommonKit/BundleInfo.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/ProgramEnd.h>
#include <CommonKit/TerminationSignals.h>
#include <CommonSettings/AppearanceState.h>
#include <CommonUI/SceneGraph.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/AppRuntime.h>
#include <Shared/Config/ProgramBundleInfo.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/InterProcess/SingleInstanceActivation.h>
#include <Shared/Platform/X11/DesktopEntryIdentity.h>
#include <Shared/Support/DesktopColorScheme.h>
#include <Shared/Support/ProgramFileModes.h>
#include <Shared/Support/ProgramLanguage.h>
#include <Shared/Support/ProgramLogging.h>
#include <TessimarCore/Models/LanguageVariantPreferences.h>
#include <TessimarCore/Models/LocaleParts.h>
#include <TessimarCore/Models/PreferredLanguagesResolver.h>

#include <QApplication>
#include <QSessionManager>
#include <QTimer>

#include <App/HelperProgram.h>
#include <App/MenuBarAppDelegate.h>

namespace OrvoKeyboardHelper::HelperProgram {

using OrvoKeyboard::AppConfig;

namespace {

const CommonKit::LogCategory helperProgramLog{QStringLiteral("MenuBarHelper")};

// The language the user chose in the main program, shared by both programs; the desktop's language when
// none was chosen.
void applySelectedLanguage() {
    OrvoKeyboard::ProgramLanguage::apply(AppConfig::sharedDefaults()->string(AppConfig::selectedLanguageKey));
}

// From the single-instance claim to the end of the event loop; the program's objects are gone when it
// returns the loop's status.
int runEventLoop(QApplication& application, bool unitTestHost) {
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

    // The popover and the quit question follow the desktop's scheme where the user chose none in the main
    // program.
    OrvoKeyboard::DesktopColorScheme desktopScheme(CommonSettings::AppearanceState::shared());
    desktopScheme.start();

    MenuBarAppDelegate delegate(MenuBarAppDelegate::Collaborators{.unitTestHost = unitTestHost});
    QObject::connect(&activation, &OrvoKeyboard::SingleInstanceActivation::reopenRequested, &delegate,
                     &MenuBarAppDelegate::applicationDidBecomeActive);
    QObject::connect(&terminationSignals, &CommonKit::TerminationSignals::received, &delegate,
                     &MenuBarAppDelegate::terminate);
    // The desktop session ends.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &delegate,
                     [&delegate](QSessionManager&) { delegate.terminate(); });
    QTimer::singleShot(0, &delegate, &MenuBarAppDelegate::applicationDidFinishLaunching);

    CommonKit::logInfo(QStringLiteral("MenuBar Helper starting run loop"), helperProgramLog);
    return QApplication::exec();
}

} // namespace

int run(int argc, char** argv) {
    CommonKit::BundleInfo::setMain(
        OrvoKeyboard::ProgramBundleInfo::forLaunch(OrvoKeyboard::ProgramBundleInfo::Program::helper));
    CommonUI::SceneGraph::chooseSoftwareUnlessNamed();
    QApplication application(argc, argv);
    QGuiApplication::setDesktopFileName(AppConfig::bundleId());
    OrvoKeyboard::DesktopEntryIdentity::install();
    OrvoKeyboard::ProgramLogging::configure();
    OrvoKeyboard::ProgramFileModes::restrictAtStartup();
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
    return CommonKit::finishProgram(runEventLoop(application, unitTestHost));
}

} // namespace OrvoKeyboardHelper::HelperProgram
