#include <AnalyticsKit/Analytics.h>
#include <AnalyticsKit/AnalyticsEvent.h>
#include <CommonKit/LogKit.h>
#include <Shared/Analytics/AnalyticsStartup.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>
#include <TessimarCore/Services/Accessibility/AccessibilityConfigManager.h>
#include <TessimarCore/Services/Alerts/HintManager.h>

#include <App/MenuBarAppDelegate.h>
#include <Services/FnKeyMonitor.h>
#include <Services/FrontApplication.h>
#include <Services/PermissionService.h>
#include <State/MenuBarAppState.h>

// The ordered start-up of the helper, once its store is ready.

namespace OrvoKeyboardHelper {

using OrvoKeyboard::AppConfig;
using OrvoKeyboard::AnalyticsStartup::Program;

namespace {

const CommonKit::LogCategory category{QStringLiteral("MenuBarHelper")};

} // namespace

QList<MenuBarAppDelegate::StartupStep> MenuBarAppDelegate::helperStartupSteps() {
    return {
        {QStringLiteral("accessibility configuration"),
         [this] {
             CommonKit::launch(this, [](CommonKit::CancellationToken) -> QCoro::Task<> {
                 co_await TessimarCore::AccessibilityConfigManager::shared().loadConfig();
                 CommonKit::logInfo(QStringLiteral("Accessibility config loaded"), category);
             });
         }},
        {QStringLiteral("analytics"),
         [] { OrvoKeyboard::AnalyticsStartup::configureAnalytics(Program::helper); }},
        {QStringLiteral("feature flag observer"),
         [this] {
             connect(&AnalyticsKit::Analytics::shared(), &AnalyticsKit::Analytics::featureFlagsDidUpdate,
                     this, [this] {
                         CommonKit::launch(
                             this, [session = m_appState](CommonKit::CancellationToken) -> QCoro::Task<> {
                                 if (session)
                                     session->checkVersionEnforcement();
                                 co_return;
                             });
                     });
         }},
        {QStringLiteral("crash reporter"),
         [] { OrvoKeyboard::AnalyticsStartup::configureCrashReporter(Program::helper); }},
        {QStringLiteral("service clients"), [this] { setupLLMClient(); }},
        {QStringLiteral("region detection warm-up"), [] { warmupRegionDetection(); }},
        {QStringLiteral("audio warm-up"), [] { warmupAudioComponent(); }},
        {QStringLiteral("application switch listener"), [this] { setupAppSwitchListener(); }},
        {QStringLiteral("main program's Dock preference"),
         [this] { m_appState->refreshMainAppDockPreference(); }},
        {QStringLiteral("permission listeners"), [this] { setupPermissionService(); }},
        {QStringLiteral("audio recovery and key monitor"), [this] { setupFnKeyMonitor(); }},
        {QStringLiteral("analytics identity"),
         [this] {
             CommonKit::launch(this, [](CommonKit::CancellationToken) -> QCoro::Task<> {
                 configureAnalyticsIdentity();
                 AnalyticsKit::Analytics::shared().track(AnalyticsKit::AnalyticsEvent::appLaunched());
                 co_return;
             });
         }},
        {QStringLiteral("onboarding-ready hint"), [] { triggerOnboardingReadyHint(); }},
    };
}

void MenuBarAppDelegate::setupAppSwitchListener() {
    connect(&FrontApplication::shared(), &FrontApplication::changed, this, [this] {
        const QString front = FrontApplication::shared().bundleIdentifier();
        // Our own windows and the main program's tell nothing about where the user dictates.
        if (!front.isEmpty() && (front == AppConfig::bundleId() || front == AppConfig::mainAppBundleId()))
            return;
        CommonKit::launch(this, [session = m_appState](CommonKit::CancellationToken) -> QCoro::Task<> {
            if (!session)
                co_return;
            co_await session->updateContextAndMode();
            CommonKit::logDebug(QStringLiteral("Context updated on app switch"), category);
        });
    });
    CommonKit::logInfo(QStringLiteral("App switch listener configured"), category);
}

void MenuBarAppDelegate::setupPermissionService() {
    OrvoKeyboard::InterProcessChannel& channel = m_appState->channel();
    m_permissionService =
        std::make_unique<PermissionService>([channel = QPointer<OrvoKeyboard::InterProcessChannel>(&channel)](
                                                const QString& name, const QString& object) {
            if (channel)
                channel->post(name, object);
        });
    m_permissionService->setupNotificationListeners(channel);
}

void MenuBarAppDelegate::setupFnKeyMonitor() {
    // Trigger keys are watched only once output an earlier run left muted is restored.
    CommonKit::launch(this,
                      [delegate = QPointer<MenuBarAppDelegate>(this),
                       session = m_appState](CommonKit::CancellationToken) -> QCoro::Task<> {
                          if (session)
                              co_await session->prepareRecordingAudioRecovery();
                          if (delegate)
                              FnKeyMonitor::shared().startWithPolling();
                      });
}

void MenuBarAppDelegate::triggerOnboardingReadyHint() {
    const TessimarCore::ShortcutConfiguration configuration =
        TessimarCore::ShortcutConfiguration::load(AppConfig::appGroupId());
    const QString label =
        configuration.primaryModifiers.isEmpty()
            ? QStringLiteral("fn")
            : configuration.primaryModifiers.first().keyCapLabels().join(QStringLiteral(" + "));
    TessimarCore::HintManager::shared().triggerOnboardingReady(label);
}

} // namespace OrvoKeyboardHelper
