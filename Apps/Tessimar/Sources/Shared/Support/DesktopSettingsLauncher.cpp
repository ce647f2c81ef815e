#include <CommonKit/LogKit.h>
#include <Shared/Support/DesktopSettingsLauncher.h>

#include <QProcess>
#include <QStandardPaths>

namespace OrvoKeyboard {
namespace {

const CommonKit::LogCategory desktopSettingsLauncherLog{QStringLiteral("Permission")};

} // namespace

QList<DesktopSettingsLauncher::Command> DesktopSettingsLauncher::candidates(SettingsPane pane) {
    if (pane == SettingsPane::microphone) {
        return {{QStringLiteral("gnome-control-center"), {QStringLiteral("sound")}},
                {QStringLiteral("systemsettings"), {QStringLiteral("kcm_pulseaudio")}},
                {QStringLiteral("pavucontrol"), {QStringLiteral("--tab=4")}}};
    }
    return {{QStringLiteral("gnome-control-center"), {QStringLiteral("universal-access")}},
            {QStringLiteral("systemsettings"), {QStringLiteral("kcm_access")}}};
}

bool DesktopSettingsLauncher::open(SettingsPane pane) {
    for (const Command& command : candidates(pane)) {
        const QString program = QStandardPaths::findExecutable(command.program);
        if (program.isEmpty())
            continue;
        if (QProcess::startDetached(program, command.arguments))
            return true;
        CommonKit::logWarning(QStringLiteral("Could not start the settings program ") + command.program,
                              desktopSettingsLauncherLog);
    }
    CommonKit::logInfo(QStringLiteral("No settings program to open"), desktopSettingsLauncherLog);
    return false;
}

} // namespace OrvoKeyboard
