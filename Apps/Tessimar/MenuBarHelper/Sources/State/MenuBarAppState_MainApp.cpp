#include "MenuBarAppState.h"

#include <CommonKit/LogKit.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/InterProcess/ProcessHandle.h>

#include <QDBusConnectionInterface>
#include <QDBusReply>

#include <csignal>
#include <unistd.h>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::AppConfig;
using OrvoKeyboard::InterProcessChannel;
using OrvoKeyboard::MainAppLaunchCommand;

namespace {

const CommonKit::LogCategory category{QStringLiteral("MenuBarState")};

// The process owning `busName`, unless none does or it is this process.
std::optional<pid_t> otherOwner(QDBusConnection& bus, const QString& busName) {
    if (!bus.isConnected() || !bus.interface())
        return std::nullopt;
    const QDBusReply<uint> pid = bus.interface()->servicePid(busName);
    if (!pid.isValid() || pid.value() == 0 || pid_t(pid.value()) == ::getpid())
        return std::nullopt;
    return pid_t(pid.value());
}

} // namespace

void MenuBarAppState::refreshMainAppDockPreference() {
    // The suite itself, without the standard defaults as a fallback.
    const std::shared_ptr<CommonSettings::UserDefaults> suite =
        CommonSettings::UserDefaults::suite(AppConfig::appGroupId());
    const QVariant stored = suite ? suite->object(AppConfig::showInDockPreferenceKey) : QVariant();
    setShowsMainAppInDock(stored.isValid() ? suite->boolValue(AppConfig::showInDockPreferenceKey) : true);
}

void MenuBarAppState::postMainAppLaunchCommand(const MainAppLaunchCommand& command, const QString& attempt) {
    CommonKit::logInfo(
        QStringLiteral("Posting Main App command: request_id=%1 command=%2 source=%3 attempt=%4")
            .arg(command.id.toString(QUuid::WithoutBraces), MainAppLaunchCommand::rawValue(command.command),
                 command.source.value_or(QStringLiteral("nil")), attempt),
        category);
    m_channel->post(AppConfig::commandNotification(), std::nullopt, command.userInfo());
}

void MenuBarAppState::quitOrvo() {
    const QString mainApp = InterProcessChannel::busName(InterProcessChannel::Role::mainApplication);
    if (const std::optional<pid_t> running = otherOwner(m_bus, mainApp)) {
        // Held through a pidfd and confirmed as the name's owner once held, so that a pid given to
        // another process after the lookup is never signalled.
        const std::optional<OrvoKeyboard::ProcessHandle> process =
            OrvoKeyboard::ProcessHandle::open(*running);
        if (process && otherOwner(m_bus, mainApp) == running)
            process->signal(SIGTERM);
    }
    m_quitHelper();
}

} // namespace OrvoKeyboardHelper
