#include <CommonKit/BundleInfo.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/ProgramEnd.h>
#include <CommonKit/TaskLauncher.h>
#include <CommonKit/TerminationSignals.h>
#include <CommonSettings/AppearanceState.h>
#include <CommonSettings/UserDefaults.h>
#include <CommonUI/SceneGraph.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/AppRuntime.h>
#include <Shared/Config/ProgramBundleInfo.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/InterProcess/SingleInstanceActivation.h>
#include <Shared/Platform/X11/DesktopEntryIdentity.h>
#include <Shared/Services/PersonalDataSync/PersonalDataSyncCoordinator.h>
#include <Shared/Services/RetentionCleanupService.h>
#include <Shared/Statistics/StatsService.h>
#include <Shared/Support/DesktopColorScheme.h>
#include <Shared/Support/ProgramFileModes.h>
#include <Shared/Support/ProgramLanguage.h>
#include <Shared/Support/ProgramLogging.h>
#include <TessimarCore/Models/PreferredLanguagesResolver.h>

#include <QApplication>
#include <QFileInfo>
#include <QSessionManager>

#include <MainApp/App/AppDelegate.h>
#include <MainApp/App/TessimarLinuxApp.h>
#include <MainApp/Platform/DesktopFileChooser.h>
#include <MainApp/Services/StoreFolderProbe.h>
#include <MainApp/Services/Updates/AppUpdater.h>
#include <MainApp/Views/Root/MainScene.h>
#include <MainApp/Views/Root/StoreOpenFailureWindow.h>
#include <MainApp/Views/Settings/InterfaceLanguageRestart.h>
#include <cstdlib>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory tessimarLinuxAppLog{QStringLiteral("MainApp")};

using namespace std::chrono_literals;

} // namespace

void TessimarLinuxApp::configureLanguage() {
    AppConfig::migrateSelectedLanguageToShared();
    const std::shared_ptr<CommonSettings::UserDefaults> shared = AppConfig::sharedDefaults();
    if (!shared->string(AppConfig::selectedLanguageKey))
        shared->set(AppConfig::defaultLanguage(TessimarCore::PreferredLanguagesResolver::resolved()),
                    AppConfig::selectedLanguageKey);
    const std::optional<QString> language = shared->string(AppConfig::selectedLanguageKey);
    if (!language)
        return;
    ProgramLanguage::apply(*language);
    CommonKit::logInfo(QStringLiteral("Language set to: ") + *language, tessimarLinuxAppLog);
}

void TessimarLinuxApp::applyAppearance(const QString& appearance) {
    CommonSettings::AppearanceState::shared().setPreference(
        CommonSettings::AppearanceState::preferenceFromAppearance(appearance));
}

TessimarLinuxApp::Runtime::Runtime() = default;

TessimarLinuxApp::Runtime::~Runtime() {
    // The window goes before the services it shows.
    scene.reset();
}

QCoro::Task<> TessimarLinuxApp::finishLaunching(AppDelegate& delegate, Runtime& runtime,
                                                InterProcessChannel* channel) {
    const QPointer<AppDelegate> guard(&delegate);
    if (AppRuntime::isPreview()) {
        runtime.preview = OrvoKeyboardLinuxPreviewRuntime::make();
    } else {
        runtime.live = co_await LinuxRuntimeEnvironment::makeLive(channel);
        if (!runtime.live) {
            CommonKit::logError(storeFailureMessage, tessimarLinuxAppLog);
            reportStoreFailure(runtime);
            co_return;
        }
    }
    if (!guard)
        co_return;
    MainScene::Collaborators scene;
    std::shared_ptr<PersonalDataSyncCoordinator> personalDataSync =
        runtime.live ? runtime.live->personalDataSync : runtime.preview->personalDataSync;
    if (personalDataSync)
        scene.syncAll = [personalDataSync] { return personalDataSync->syncAll(); };
    scene.updater = runtime.live ? runtime.live->appUpdater.get() : runtime.preview->appUpdater.get();
    scene.commands = &delegate.commands();
    scene.helperStatus.presence = &delegate.helperLauncher().presence();
    scene.quit = [guard] {
        if (guard)
            guard->terminate();
    };
    scene.content.account = runtime.live ? runtime.live->accountClient : runtime.preview->accountClient.get();
    scene.content.channel = channel;
    scene.context = runtime.live ? runtime.live->mainContext : runtime.preview->mainContext;
    if (runtime.live)
        scene.settings.stats = &StatsService::shared();
    // The root skips it in a preview.
    scene.content.retentionCleanup = [context = scene.context] {
        RetentionCleanupService::cleanupExpired(context, QDateTime::currentDateTimeUtc(),
                                                StatsService::shared(), AppConfig::standardDefaults());
    };
    runtime.scene = std::make_unique<MainScene>(std::move(scene));
    runtime.scene->open();
    guard->applicationDidFinishLaunching();
}

void TessimarLinuxApp::reportStoreFailure(Runtime& runtime) {
    runtime.storeFailed = true;
    const QString storeFolder = QFileInfo(AppConfig::sharedDatabaseURL()).absolutePath();
    const StoreFolderProbe::Finding finding = StoreFolderProbe::probe(storeFolder);
    CommonKit::logError(QStringLiteral("The store's folder takes no writes: ") +
                            StoreFolderProbe::name(finding.cause),
                        tessimarLinuxAppLog);
    if (!StoreOpenFailureWindow::canBeSeen()) {
        QCoreApplication::exit(storeFailureStatus);
        return;
    }
    runtime.storeFailure = std::make_unique<StoreOpenFailureWindow>(
        finding.folder.isEmpty() ? storeFolder : finding.folder, finding.cause);
    QObject::connect(runtime.storeFailure.get(), &StoreOpenFailureWindow::ended, runtime.storeFailure.get(),
                     [] { QCoreApplication::exit(storeFailureStatus); });
    runtime.storeFailure->show();
}

int TessimarLinuxApp::main(int argc, char** argv) {
    CommonKit::BundleInfo::setMain(ProgramBundleInfo::forLaunch(ProgramBundleInfo::Program::mainApplication));
    CommonUI::SceneGraph::chooseSoftwareUnlessNamed();
    // Made before the application, which keeps them (and `argc`) until it goes.
    std::vector<char*> arguments = DesktopFileChooser::applicationArguments(argc, argv);
    QApplication application(argc, arguments.data());
    QGuiApplication::setDesktopFileName(AppConfig::mainAppBundleId());
    DesktopEntryIdentity::install();
    // Closing the main window only hides it; the program ends through its quit path alone.
    QApplication::setQuitOnLastWindowClosed(false);
    ProgramLogging::configure();
    ProgramFileModes::restrictAtStartup();
    return CommonKit::finishProgram(runEventLoop(application));
}

int TessimarLinuxApp::runEventLoop(QApplication& application) {
    const bool preview = AppRuntime::isPreview();

    // From here on SIGTERM and SIGINT wait for the event loop, which takes them through the quit path.
    CommonKit::TerminationSignals terminationSignals;
    std::optional<SingleInstanceActivation> activation;
    if (!preview) {
        activation.emplace(InterProcessChannel::busName(InterProcessChannel::Role::mainApplication),
                           QDBusConnection::sessionBus(), 2s);
        // Started by a program that ends half a second later (a new interface language): its end comes
        // first, or this start would only bring that program forward.
        if (QCoreApplication::arguments().contains(InterfaceLanguageRestart::relaunchArgument))
            activation->waitForRelease(5s);
        switch (activation->claim()) {
        case SingleInstanceActivation::Outcome::primary:
            break;
        case SingleInstanceActivation::Outcome::activatedRunning:
            return EXIT_SUCCESS;
        case SingleInstanceActivation::Outcome::failed:
            return EXIT_FAILURE;
        }
    }
    configureLanguage();
    applyAppearance(CommonSettings::UserDefaults::standard()
                        .string(QStringLiteral("appearance"))
                        .value_or(QStringLiteral("system")));
    DesktopColorScheme desktopScheme(CommonSettings::AppearanceState::shared());
    desktopScheme.start();

    // A preview talks to nobody.
    std::unique_ptr<InterProcessChannel> channel;
    if (!preview)
        channel = std::make_unique<InterProcessChannel>(InterProcessChannel::Role::mainApplication);
    Runtime runtime;
    AppDelegate delegate(AppDelegate::Collaborators{.channel = channel.get()});
    delegate.applicationWillFinishLaunching();
    // A start whose store failed has no main window: its message comes forward instead.
    if (activation)
        QObject::connect(&*activation, &SingleInstanceActivation::reopenRequested, &delegate,
                         [&delegate, &runtime] {
                             if (runtime.storeFailure)
                                 runtime.storeFailure->show();
                             else
                                 delegate.applicationShouldHandleReopen();
                         });
    // So does a page the running helper's menu asks for: such a start listens for no other command.
    if (channel)
        QObject::connect(channel.get(), &InterProcessChannel::received, &delegate,
                         [&runtime](const QString& name, const std::optional<QString>&, const QVariantMap&) {
                             if (runtime.storeFailure && name == AppConfig::commandNotification())
                                 runtime.storeFailure->show();
                         });
    QObject::connect(&terminationSignals, &CommonKit::TerminationSignals::received, &delegate,
                     &AppDelegate::terminate);
    // The desktop session ends.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &delegate,
                     [&delegate](QSessionManager&) { delegate.terminate(); });
    QObject::connect(&application, &QGuiApplication::applicationStateChanged, &delegate,
                     [&delegate](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive)
                             delegate.applicationDidBecomeActive();
                     });
    CommonKit::launch(&delegate, [&delegate, &runtime, &channel](CommonKit::CancellationToken) {
        return finishLaunching(delegate, runtime, channel.get());
    });
    const int status = QApplication::exec();
    // The desktop's end (SIGTERM) of a start that could not open its store is no success either.
    return runtime.storeFailed ? storeFailureStatus : status;
}

} // namespace OrvoKeyboard
