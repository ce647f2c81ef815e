#include "MainAppLink.h"

#include <CommonKit/LogKit.h>
#include <CommonKit/TaskLauncher.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/BusNameOwner.h>
#include <Shared/InterProcess/HelperQuitRequest.h>
#include <Shared/InterProcess/InterProcessChannel.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>

#include <csignal>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::AppConfig;
using OrvoKeyboard::InterProcessChannel;
using OrvoKeyboard::MainAppLaunchCommand;

namespace {

const CommonKit::LogCategory mainAppLinkLog{QStringLiteral("MenuBarState")};

QString requestID(const MainAppLaunchCommand& command) {
    return command.id.toString(QUuid::WithoutBraces);
}

QString retryAttempt(std::chrono::milliseconds delay) {
    return QStringLiteral("retry-%1s").arg(double(delay.count()) / 1000.0, 0, 'f', 2);
}

std::optional<QUrl> executableAt(const QString& path) {
    const QFileInfo file(path);
    if (path.isEmpty() || !file.isFile() || !file.isExecutable())
        return std::nullopt;
    return QUrl::fromLocalFile(file.absoluteFilePath());
}

} // namespace

MainAppLink::MainAppLink(std::shared_ptr<InterProcessChannel> channel, QDBusConnection bus,
                         std::function<void()> quitHelper, std::function<QDateTime()> now, Sleep sleep,
                         std::function<void()> beforeOpening, QObject* parent)
    : QObject(parent)
    , m_channel(std::move(channel))
    , m_bus(std::move(bus))
    , m_quitHelper(std::move(quitHelper))
    , m_now(std::move(now))
    , m_sleep(std::move(sleep))
    , m_beforeOpening(std::move(beforeOpening)) {}

std::optional<QUrl> MainAppLink::findMainAppURL() {
    const QString name = OrvoKeyboard::AppConfig::mainAppExecutableName();
    // Only the helper's own executable has the main program beside it; other programs that link the
    // session (its tests) skip this place.
    const QFileInfo running(QCoreApplication::applicationFilePath());
    if (running.fileName() == OrvoKeyboard::AppConfig::helperExecutableName()) {
        if (auto beside = executableAt(running.absolutePath() + QLatin1Char('/') + name))
            return beside;
    }
    // The installation's binary folder, from this helper's folder: an installation moved as a whole, or
    // installed under another prefix than the one it was configured with, still finds its main program.
    if (auto installed = executableAt(QDir::cleanPath(
            running.absolutePath() + QStringLiteral("/" ORVO_MAIN_FROM_HELPERDIR "/") + name)))
        return installed;
    if (auto named = executableAt(qEnvironmentVariable(mainAppExecutableVariable)))
        return named;
    return findMainAppInDerivedData();
}

std::optional<QUrl> MainAppLink::findMainAppInDerivedData() {
    // Development builds here sit beside their helper or are named by the variable; there is no build
    // folder of a development environment to search.
    return std::nullopt;
}

bool MainAppLink::isMainAppPageRequest(const MainAppLaunchCommand& command) {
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

void MainAppLink::openMainApp(const MainAppLaunchCommand& command) {
    m_beforeOpening();
    MainAppLaunchCommand::save(command, CommonSettings::UserDefaults::suite(AppConfig::appGroupId()));
    const QString mainBundle = AppConfig::mainAppBundleId();
    CommonKit::logInfo(
        QStringLiteral("Opening Main App from helper overlay: request_id=%1 command=%2 source=%3 "
                       "main_bundle=%4")
            .arg(requestID(command), MainAppLaunchCommand::rawValue(command.command),
                 command.source.value_or(QStringLiteral("nil")), mainBundle),
        mainAppLinkLog);
    const bool pageRequest = isMainAppPageRequest(command);

    const auto running = OrvoKeyboard::BusNameOwner::otherProcess(
        m_bus, InterProcessChannel::busName(InterProcessChannel::Role::mainApplication));
    if (running) {
        // The main program raises its window when the command reaches it.
        if (!pageRequest)
            CommonKit::logInfo(QStringLiteral("Main App already running for command: request_id=%1 pid=%2")
                                   .arg(requestID(command))
                                   .arg(*running),
                               mainAppLinkLog);
        postMainAppLaunchCommand(command, QStringLiteral("running-immediate"));
        if (!pageRequest)
            scheduleMainAppLaunchCommandRetries(command, runningMainAppRetryDelays);
        return;
    }

    const std::optional<QUrl> mainApp = findMainAppURL();
    if (!mainApp) {
        CommonKit::logError(QStringLiteral("Main App not found for command: request_id=%1 bundle=%2")
                                .arg(requestID(command), mainBundle),
                            mainAppLinkLog);
        return;
    }
    const QString program = mainApp->toLocalFile();
    CommonKit::logInfo(QStringLiteral("Launching Main App for command: request_id=%1 path=%2")
                           .arg(requestID(command), program),
                       mainAppLinkLog);
    // Detached: the main program outlives this helper and is never its child to reap.
    QProcess launch;
    launch.setProgram(program);
    launch.setStandardInputFile(QProcess::nullDevice());
    launch.setStandardOutputFile(QProcess::nullDevice());
    launch.setStandardErrorFile(QProcess::nullDevice());
    if (!launch.startDetached()) {
        CommonKit::logError(QStringLiteral("Failed to launch Main App command: request_id=%1 error=%2")
                                .arg(requestID(command), launch.errorString()),
                            mainAppLinkLog);
        return;
    }
    CommonKit::logInfo(QStringLiteral("Main App launched for command: request_id=%1 launched_bundle=%2")
                           .arg(requestID(command), mainBundle),
                       mainAppLinkLog);
    if (pageRequest)
        return;
    postMainAppLaunchCommand(command, QStringLiteral("launch-completion"));
    scheduleMainAppLaunchCommandRetries(command, launchedMainAppRetryDelays);
}

void MainAppLink::scheduleMainAppLaunchCommandRetries(const MainAppLaunchCommand& command,
                                                      const std::vector<std::chrono::milliseconds>& delays) {
    for (const std::chrono::milliseconds delay : delays) {
        CommonKit::launch(this,
                          [link = QPointer<MainAppLink>(this), sleep = m_sleep, command,
                           delay](CommonKit::CancellationToken token) -> QCoro::Task<> {
                              co_await sleep(delay, token);
                              if (!link)
                                  co_return;
                              const qint64 ageMS = command.createdAt.msecsTo(link->m_now());
                              if (ageMS > MainAppLaunchCommand::maximumAgeSeconds * 1000) {
                                  CommonKit::logWarning(
                                      QStringLiteral("Skipping stale Main App command retry: request_id=%1 "
                                                     "delay=%2")
                                          .arg(requestID(command))
                                          .arg(double(delay.count()) / 1000.0),
                                      mainAppLinkLog);
                                  co_return;
                              }
                              link->postMainAppLaunchCommand(command, retryAttempt(delay));
                          });
    }
}

void MainAppLink::postMainAppLaunchCommand(const MainAppLaunchCommand& command, const QString& attempt) {
    CommonKit::logInfo(
        QStringLiteral("Posting Main App command: request_id=%1 command=%2 source=%3 attempt=%4")
            .arg(command.id.toString(QUuid::WithoutBraces), MainAppLaunchCommand::rawValue(command.command),
                 command.source.value_or(QStringLiteral("nil")), attempt),
        mainAppLinkLog);
    m_channel->post(AppConfig::commandNotification(), std::nullopt, command.userInfo());
}

void MainAppLink::quitOrvo() {
    // Left first: a main program that sees this helper end before it hears its own quit launches no other.
    if (!OrvoKeyboard::HelperQuitRequest::record(AppConfig::sharedDefaults(),
                                                 QCoreApplication::applicationPid()))
        CommonKit::logError(QStringLiteral("Unable to record the quit for the main program"), mainAppLinkLog);
    const QString mainApp = InterProcessChannel::busName(InterProcessChannel::Role::mainApplication);
    if (const auto process = OrvoKeyboard::BusNameOwner::openOtherProcess(m_bus, mainApp))
        process->signal(SIGTERM);
    m_quitHelper();
}

} // namespace OrvoKeyboardHelper
