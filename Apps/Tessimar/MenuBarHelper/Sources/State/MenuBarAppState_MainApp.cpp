#include "MenuBarAppState.h"

#include <CommonKit/LogKit.h>
#include <Shared/InterProcess/BusNameOwner.h>
#include <Shared/InterProcess/InterProcessChannel.h>

#include <csignal>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::AppConfig;
using OrvoKeyboard::InterProcessChannel;
using OrvoKeyboard::MainAppLaunchCommand;

namespace {

const CommonKit::LogCategory category{QStringLiteral("MenuBarState")};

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
    if (const auto process = OrvoKeyboard::BusNameOwner::openOtherProcess(m_bus, mainApp))
        process->signal(SIGTERM);
    m_quitHelper();
}

} // namespace OrvoKeyboardHelper
