#include <CommonKit/LogKit.h>
#include <CommonKit/TaskLauncher.h>
#include <Shared/Support/LocalNotificationCenter.h>

#include <MainApp/Services/MainAppCommandHandler.h>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory mainAppCommandHandlerLog{QStringLiteral("MainApp")};

using Command = MainAppLaunchCommand::Command;

} // namespace

MainAppCommandHandler::MainAppCommandHandler(std::shared_ptr<CommonSettings::UserDefaults> defaults,
                                             std::function<bool()> showMainWindow,
                                             LocalNotificationCenter& center, QObject* parent)
    : QObject(parent)
    , m_defaults(std::move(defaults))
    , m_showMainWindow(std::move(showMainWindow))
    , m_center(center) {}

void MainAppCommandHandler::removePendingCommand() {
    m_defaults->removeObject(MainAppLaunchCommand::pendingKey);
    m_defaults->synchronize();
}

void MainAppCommandHandler::requestUpdateCheck() {
    m_pendingUpdateCheck = true;
    m_showMainWindow();
    m_center.post(showLinuxSidebarDestination);
}

void MainAppCommandHandler::applyLiveCommand(const QString& value) {
    const std::optional<Command> command = MainAppLaunchCommand::commandFromRawValue(value);
    if (!command)
        return;
    switch (*command) {
    case Command::checkForUpdates:
        removePendingCommand();
        requestUpdateCheck();
        return;
    case Command::showMainWindow:
        CommonKit::logInfo(QStringLiteral("Received showMainWindow command from Helper"),
                           mainAppCommandHandlerLog);
        removePendingCommand();
        m_showMainWindow();
        return;
    case Command::showDashboard:
    case Command::showAccount:
    case Command::showHistory:
    case Command::showDictionary:
    case Command::showSettings:
        removePendingCommand();
        CommonKit::launch(this, [this, page = *command](CommonKit::CancellationToken) -> QCoro::Task<> {
            requestSidebarNavigation(page);
            co_return;
        });
        return;
    }
}

void MainAppCommandHandler::consumePendingMainAppLaunchCommand(const QString& reason, const QDateTime& now) {
    const std::optional<MainAppLaunchCommand> pending =
        MainAppLaunchCommand::takePending(m_defaults, reason, now);
    m_defaults->synchronize();
    if (!pending)
        return;
    switch (pending->command) {
    case Command::showMainWindow:
        m_showMainWindow();
        return;
    case Command::checkForUpdates:
        requestUpdateCheck();
        return;
    default:
        requestSidebarNavigation(pending->command);
        return;
    }
}

void MainAppCommandHandler::requestSidebarNavigation(Command command) {
    const std::optional<MainAppLaunchCommand::SidebarDestination> destination =
        MainAppLaunchCommand::destination(command);
    if (!destination)
        return;
    m_pendingSidebarDestination = destination;
    m_showMainWindow();
    m_center.post(showLinuxSidebarDestination);
}

std::optional<MainAppLaunchCommand::SidebarDestination>
MainAppCommandHandler::takePendingSidebarDestination() {
    return std::exchange(m_pendingSidebarDestination, std::nullopt);
}

bool MainAppCommandHandler::takePendingUpdateCheck() {
    return std::exchange(m_pendingUpdateCheck, false);
}

} // namespace OrvoKeyboard
