#include "MenuBarAppState.h"

#include <CommonKit/LogKit.h>
#include <CommonKit/TaskLauncher.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/InterProcess/BusNameOwner.h>
#include <Shared/InterProcess/InterProcessChannel.h>

#include <QPointer>
#include <QProcess>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::AppConfig;
using OrvoKeyboard::InterProcessChannel;
using OrvoKeyboard::MainAppLaunchCommand;

namespace {

const CommonKit::LogCategory category{QStringLiteral("MenuBarState")};

QString requestID(const MainAppLaunchCommand& command) {
    return command.id.toString(QUuid::WithoutBraces);
}

QString retryAttempt(std::chrono::milliseconds delay) {
    return QStringLiteral("retry-%1s").arg(double(delay.count()) / 1000.0, 0, 'f', 2);
}

} // namespace

bool MenuBarAppState::isMainAppPageRequest(const MainAppLaunchCommand& command) {
    using Command = MainAppLaunchCommand::Command;
    switch (command.command) {
    case Command::showMainWindow:
    case Command::showHistory:
    case Command::showDictionary:
    case Command::showSettings:
    case Command::checkForUpdates:
        return true;
    case Command::showDashboard:
    case Command::showAccount:
        return command.source == QStringLiteral("status_menu");
    }
    return false;
}

void MenuBarAppState::openMainApp(const MainAppLaunchCommand& command) {
    dismissOverlay();
    MainAppLaunchCommand::save(command, CommonSettings::UserDefaults::suite(AppConfig::appGroupId()));
    const QString mainBundle = AppConfig::mainAppBundleId();
    CommonKit::logInfo(
        QStringLiteral("Opening Main App from helper overlay: request_id=%1 command=%2 source=%3 "
                       "main_bundle=%4")
            .arg(requestID(command), MainAppLaunchCommand::rawValue(command.command),
                 command.source.value_or(QStringLiteral("nil")), mainBundle),
        category);
    const bool pageRequest = isMainAppPageRequest(command);

    const auto running = OrvoKeyboard::BusNameOwner::otherProcess(
        m_bus, InterProcessChannel::busName(InterProcessChannel::Role::mainApplication));
    if (running) {
        // The main program raises its window when the command reaches it.
        if (!pageRequest)
            CommonKit::logInfo(QStringLiteral("Main App already running for command: request_id=%1 pid=%2")
                                   .arg(requestID(command))
                                   .arg(*running),
                               category);
        postMainAppLaunchCommand(command, QStringLiteral("running-immediate"));
        if (!pageRequest)
            scheduleMainAppLaunchCommandRetries(command, runningMainAppRetryDelays);
        return;
    }

    const std::optional<QUrl> mainApp = findMainAppURL();
    if (!mainApp) {
        CommonKit::logError(QStringLiteral("Main App not found for command: request_id=%1 bundle=%2")
                                .arg(requestID(command), mainBundle),
                            category);
        return;
    }
    const QString program = mainApp->toLocalFile();
    CommonKit::logInfo(QStringLiteral("Launching Main App for command: request_id=%1 path=%2")
                           .arg(requestID(command), program),
                       category);
    // Detached: the main program outlives this helper and is never its child to reap.
    QProcess launch;
    launch.setProgram(program);
    launch.setStandardInputFile(QProcess::nullDevice());
    launch.setStandardOutputFile(QProcess::nullDevice());
    launch.setStandardErrorFile(QProcess::nullDevice());
    if (!launch.startDetached()) {
        CommonKit::logError(QStringLiteral("Failed to launch Main App command: request_id=%1 error=%2")
                                .arg(requestID(command), launch.errorString()),
                            category);
        return;
    }
    CommonKit::logInfo(QStringLiteral("Main App launched for command: request_id=%1 launched_bundle=%2")
                           .arg(requestID(command), mainBundle),
                       category);
    if (pageRequest)
        return;
    postMainAppLaunchCommand(command, QStringLiteral("launch-completion"));
    scheduleMainAppLaunchCommandRetries(command, launchedMainAppRetryDelays);
}

void MenuBarAppState::scheduleMainAppLaunchCommandRetries(
    const MainAppLaunchCommand& command, const std::vector<std::chrono::milliseconds>& delays) {
    for (const std::chrono::milliseconds delay : delays) {
        CommonKit::launch(this,
                          [session = QPointer<MenuBarAppState>(this), sleep = m_sleep, command,
                           delay](CommonKit::CancellationToken token) -> QCoro::Task<> {
                              co_await sleep(delay, token);
                              if (!session)
                                  co_return;
                              const qint64 ageMS = command.createdAt.msecsTo(session->m_now());
                              if (ageMS > MainAppLaunchCommand::maximumAgeSeconds * 1000) {
                                  CommonKit::logWarning(
                                      QStringLiteral("Skipping stale Main App command retry: request_id=%1 "
                                                     "delay=%2")
                                          .arg(requestID(command))
                                          .arg(double(delay.count()) / 1000.0),
                                      category);
                                  co_return;
                              }
                              session->postMainAppLaunchCommand(command, retryAttempt(delay));
                          });
    }
}

} // namespace OrvoKeyboardHelper
