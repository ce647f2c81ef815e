#pragma once

#include <CommonSettings/UserDefaults.h>
#include <Shared/InterProcess/MainAppLaunchCommand.h>

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboard {

class LocalNotificationCenter;

// The helper's requests for a page of the main window or a user's update check: live, as its command
// notification (repeated by the helper; each repetition applied again), or left as the pending launch
// command for a main program that was not running (carried out when at most 30 s old). A page request is
// kept for the main scene, which takes it when it hears showLinuxSidebarDestination. Main thread only.
class MainAppCommandHandler : public QObject {
    Q_OBJECT

public:
    static inline const QString showLinuxSidebarDestination =
        QStringLiteral("OrvoKeyboard.ShowLinuxSidebarDestination");

    // `showMainWindow` brings the main window forward (false when there is none).
    MainAppCommandHandler(std::shared_ptr<CommonSettings::UserDefaults> defaults,
                          std::function<bool()> showMainWindow, LocalNotificationCenter& center,
                          QObject* parent = nullptr);

    // A command notification's "command" value; an unknown one changes nothing, the pending key included.
    void applyLiveCommand(const QString& command);
    // The pending launch command, at launch.
    void consumePendingMainAppLaunchCommand(const QString& reason,
                                            const QDateTime& now = QDateTime::currentDateTimeUtc());
    // Keeps the page of a page command, shows the window and tells the scene; other commands do nothing.
    void requestSidebarNavigation(MainAppLaunchCommand::Command command);

    std::optional<MainAppLaunchCommand::SidebarDestination> pendingSidebarDestination() const {
        return m_pendingSidebarDestination;
    }
    bool pendingUpdateCheck() const { return m_pendingUpdateCheck; }
    // Read and cleared by the main scene.
    std::optional<MainAppLaunchCommand::SidebarDestination> takePendingSidebarDestination();
    bool takePendingUpdateCheck();

private:
    void removePendingCommand();
    void requestUpdateCheck();

    std::shared_ptr<CommonSettings::UserDefaults> m_defaults;
    std::function<bool()> m_showMainWindow;
    LocalNotificationCenter& m_center;
    std::optional<MainAppLaunchCommand::SidebarDestination> m_pendingSidebarDestination;
    bool m_pendingUpdateCheck = false;
};

} // namespace OrvoKeyboard
