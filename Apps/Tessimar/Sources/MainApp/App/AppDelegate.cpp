#include <AnalyticsKit/Analytics.h>
#include <AnalyticsKit/AnalyticsEvent.h>
#include <AnalyticsKit/CrashReporter.h>
#include <CommonAuth/AccountClient.h>
#include <CommonAuth/AuthClient.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/TaskLauncher.h>
#include <Shared/Analytics/AnalyticsStartup.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/Config/StatsChangeSource.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/Services/PersonalDataSync/PersonalDataSyncCoordinator.h>
#include <Shared/Statistics/StatsService.h>
#include <Shared/Support/LocalNotificationCenter.h>

#include <QCoreApplication>
#include <QEvent>

#include <MainApp/App/AppDelegate.h>
#include <MainApp/Services/MainWindowController.h>
#include <MainApp/Services/TaskbarVisibilityController.h>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory appDelegateLog{QStringLiteral("MainApp")};

using AnalyticsStartup::Program;

} // namespace

AppDelegate::AppDelegate(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_mode(collaborators.mode.value_or(AppRuntime::mode()))
    , m_channel(collaborators.channel)
    , m_localCenter(collaborators.localCenter ? *collaborators.localCenter
                                              : LocalNotificationCenter::shared())
    , m_defaults(collaborators.defaults ? std::move(collaborators.defaults) : AppConfig::sharedDefaults())
    , m_now(std::move(collaborators.now))
    , m_sleep(std::move(collaborators.sleep))
    , m_exitApplication(collaborators.exitApplication
                            ? std::move(collaborators.exitApplication)
                            : std::function<void()>([] { QCoreApplication::exit(0); })) {
    if (!collaborators.helperLauncher.defaults)
        collaborators.helperLauncher.defaults = m_defaults;
    m_helperLauncher =
        std::make_unique<HelperLauncher>(m_termination, std::move(collaborators.helperLauncher));
    std::function<bool()> show =
        collaborators.showMainWindow
            ? std::move(collaborators.showMainWindow)
            : std::function<bool()>([] { return MainWindowController::shared().show(); });
    m_commands = std::make_unique<MainAppCommandHandler>(m_defaults, std::move(show), m_localCenter);
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationWillFinishLaunching() {
    if (m_mode != AppRuntime::Mode::live)
        return;
    TaskbarVisibilityController& taskbar = TaskbarVisibilityController::shared();
    taskbar.setShowingInDock(taskbar.prefersShowingInDock());
}

void AppDelegate::applicationDidFinishLaunching() {
    CommonKit::logInfo(QStringLiteral("Main App: applicationDidFinishLaunching"), appDelegateLog);
    if (isPreview()) {
        CommonKit::logInfo(QStringLiteral("Main App running in preview mode; skipping live bootstrap"),
                           appDelegateLog);
        return;
    }
    AnalyticsStartup::configureAnalytics(Program::mainApplication);
    AnalyticsStartup::configureCrashReporter(Program::mainApplication);
    startIdentityTask();
    setupTranscriptionListener();
    m_commands->consumePendingMainAppLaunchCommand(QStringLiteral("launch"));
    m_helperLauncher->startWatching();
    if (!m_helperLauncher->consumePendingRecordingAudioHelperRestart(QStringLiteral("launch")))
        m_helperLauncher->launchMenuBarHelper();
    QString variant = AppConfig::variant();
    if (!variant.isEmpty())
        variant[0] = variant[0].toUpper();
    CommonKit::logInfo(QStringLiteral("Main App initialized (") + variant + QStringLiteral(")"),
                       appDelegateLog);
}

void AppDelegate::startIdentityTask() {
    CommonKit::launch(this, [](CommonKit::CancellationToken) -> QCoro::Task<> {
        AnalyticsKit::Analytics& analytics = AnalyticsKit::Analytics::shared();
        QMap<QString, QString> userProperties;
        QVariantMap flagProperties;
        if (const std::optional<CommonAuth::AccountInfo> account =
                CommonAuth::AccountClient::shared().accountInfo()) {
            analytics.setUserId(account->userId);
            userProperties.insert(QStringLiteral("platform_user_id"), account->userId);
            flagProperties.insert(QStringLiteral("platform_user_id"), account->userId);
            AnalyticsKit::CrashReporter::shared().setAccountUser(account->userId);
            CommonKit::logInfo(QStringLiteral("Configured authenticated analytics identity"), appDelegateLog);
        }
        analytics.setUserProperties(userProperties);
        if (!flagProperties.isEmpty()) {
            analytics.setPersonPropertiesForFlags(flagProperties);
            analytics.reloadFeatureFlags();
        }
        analytics.track(AnalyticsKit::AnalyticsEvent::appLaunched());
        co_return;
    });
}

void AppDelegate::setupTranscriptionListener() {
    if (m_listenersInstalled)
        return;
    m_listenersInstalled = true;
    const auto inTask = [this](std::function<void()> work) {
        CommonKit::launch(this, [work = std::move(work)](CommonKit::CancellationToken) -> QCoro::Task<> {
            work();
            co_return;
        });
    };
    if (m_channel) {
        connect(
            m_channel, &InterProcessChannel::received, this,
            [this, inTask](const QString& name, const std::optional<QString>& object,
                           const QVariantMap& userInfo) {
                if (name == AppConfig::transcriptionCompleteNotification()) {
                    CommonKit::logInfo(QStringLiteral("Received transcription ping from Helper"),
                                       appDelegateLog);
                    inTask([this, userInfo] {
                        m_localCenter.post(AppConfig::historyChangedNotification(), std::nullopt, userInfo);
                    });
                } else if (name == AppConfig::backgroundRefinementReadyNotification()) {
                    // A late refinement changed a saved record after its notice; this one names none.
                    inTask([this] { m_localCenter.post(AppConfig::historyChangedNotification()); });
                } else if (name == AppConfig::statsChangedNotification()) {
                    if (object != rawValue(StatsChangeSource::mainApp))
                        inTask([] { StatsService::shared().refreshFromDefaults(); });
                } else if (name == AppConfig::restartMenuBarHelperForAudioNotification()) {
                    inTask([this] {
                        if (!m_helperLauncher->consumePendingRecordingAudioHelperRestart(
                                QStringLiteral("distributed-notification")))
                            m_helperLauncher->restartMenuBarHelper(
                                QStringLiteral("unconfirmed audio-capture worker"));
                    });
                } else if (name == AppConfig::commandNotification()) {
                    const QVariant command = userInfo.value(QStringLiteral("command"));
                    if (command.typeId() == QMetaType::QString)
                        m_commands->applyLiveCommand(command.toString());
                } else if (name == AppConfig::dictionaryUpdatedNotification()) {
                    if (userInfo.value(AppConfig::dictionaryUpdateSourceKey).typeId() == QMetaType::QString &&
                        userInfo.value(AppConfig::dictionaryUpdateSourceKey).toString() ==
                            AppConfig::rawValue(AppConfig::DictionaryUpdateSource::helperAutoDictionary))
                        inTask([] {
                            if (PersonalDataSyncCoordinator* sync = PersonalDataSyncCoordinator::shared()) {
                                sync->markDictionaryEdited();
                                sync->applyStoredDictionaryDiagnostics();
                                sync->scheduleDebouncedSync();
                            }
                        });
                }
            });
    }
    m_localCenter.observe(AppConfig::launchHelperNotification(), this, [this, inTask](const auto&) {
        inTask([this] { m_helperLauncher->launchMenuBarHelper(); });
    });
    m_localCenter.observe(
        AppConfig::keyDetectionHelperRecoveryRequestedNotification(), this, [this, inTask](const auto&) {
            inTask([this] {
                m_helperLauncher->restartMenuBarHelper(QStringLiteral("incompatible key-detection protocol"));
            });
        });
    CommonKit::logInfo(QStringLiteral("Transcription listener configured"), appDelegateLog);
}

void AppDelegate::applicationDidBecomeActive() {
    if (isPreview())
        return;
    StatsService::shared().refreshFromDefaults();
    CommonKit::launch(this, [](CommonKit::CancellationToken) -> QCoro::Task<> {
        co_await CommonAuth::AuthClient::shared().refreshPlatformTokenIfNeeded();
    });
    AnalyticsKit::Analytics::shared().reloadFeatureFlags([] {});
    sendCommandToHelper(QStringLiteral("reloadFeatureFlags"));
}

bool AppDelegate::applicationShouldHandleReopen() {
    return !MainWindowController::shared().show();
}

void AppDelegate::sendCommandToHelper(const QString& command) {
    if (m_channel)
        m_channel->post(AppConfig::commandNotification(), std::nullopt,
                        {{QStringLiteral("command"), command}});
}

QCoro::Task<bool> AppDelegate::stopHelpersForApplicationTermination() {
    HelperAudioProcessFence fence(
        HelperAudioProcessFence::Timing::quit(),
        [helpers = m_helperLauncher->helpers()] { return HelperAudioProcessFence::runningHelpers(helpers); },
        [self = QPointer<AppDelegate>(this)] {
            return self && self->m_termination.hasPendingHelperLaunches();
        },
        m_now, m_sleep);
    co_return co_await fence.stopAllAndConfirmQuiescence();
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
    if (isPreview())
        return TerminateReply::terminateNow;
    const QPointer<AppDelegate> self(this);
    const auto disposition = m_termination.requestTermination(
        [self]() -> QCoro::Task<bool> {
            if (!self)
                co_return false;
            co_return co_await self->stopHelpersForApplicationTermination();
        },
        [self](bool helpersGone) {
            if (!helpersGone)
                CommonKit::logError(
                    QStringLiteral(
                        "Helper process quiescence could not be confirmed during main app termination"),
                    appDelegateLog);
            if (self)
                self->replyToTermination(helpersGone);
        });
    switch (disposition) {
    case MainAppTerminationCoordinator::RequestDisposition::started:
        m_helperLauncher->cancelRestart();
        return TerminateReply::terminateLater;
    case MainAppTerminationCoordinator::RequestDisposition::alreadyWaiting:
        return TerminateReply::terminateLater;
    case MainAppTerminationCoordinator::RequestDisposition::alreadyReplied:
        break;
    }
    return TerminateReply::terminateNow;
}

void AppDelegate::terminate() {
    if (m_terminationApproved)
        return;
    if (applicationShouldTerminate() == TerminateReply::terminateNow)
        replyToTermination(true);
}

void AppDelegate::replyToTermination(bool) {
    if (m_terminationApproved)
        return;
    m_terminationApproved = true;
    applicationWillTerminate();
    m_exitApplication();
}

void AppDelegate::applicationWillTerminate() {
    CommonKit::logInfo(QStringLiteral("Main App: applicationWillTerminate"), appDelegateLog);
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event) {
    // QCoreApplication::quit() asks through a Quit event; the loop ends only once the helpers are stopped.
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance() && !m_terminationApproved) {
        terminate();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace OrvoKeyboard
