#pragma once

#include <CommonKit/CancellationToken.h>
#include <Shared/InterProcess/MainAppLaunchCommand.h>

#include <QCoroTask>
#include <QDBusConnection>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace OrvoKeyboard {
class InterProcessChannel;
}

namespace OrvoKeyboardHelper {

// The helper's way to the main program: where its executable is, opening it on a command (handed to the
// running program, or a launch that finds the stored command at start-up), re-posting a command a starting
// program may still miss, and asking it to quit. Main thread.
class MainAppLink final : public QObject {
    Q_OBJECT

public:
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;

    // Names the main program's executable for development runs and tests.
    static constexpr const char* mainAppExecutableVariable = "ORVO_MAIN_APP_EXECUTABLE";
    // Re-posts of a command after it was posted to a running main program, and after a launch.
    static inline const std::vector<std::chrono::milliseconds> runningMainAppRetryDelays{
        std::chrono::milliseconds(250), std::chrono::milliseconds(750)};
    static inline const std::vector<std::chrono::milliseconds> launchedMainAppRetryDelays{
        std::chrono::milliseconds(250), std::chrono::milliseconds(750), std::chrono::milliseconds(1500),
        std::chrono::milliseconds(3000)};

    // `beforeOpening` runs first on every command that opens the main program; `quitHelper` ends this
    // process once the main program was asked to quit.
    MainAppLink(std::shared_ptr<OrvoKeyboard::InterProcessChannel> channel, QDBusConnection bus,
                std::function<void()> quitHelper, std::function<QDateTime()> now, Sleep sleep,
                std::function<void()> beforeOpening, QObject* parent = nullptr);

    // The main program: the executable beside this helper's, else the one in the installation's binary
    // folder (found from this helper's folder), else the one the variable names.
    static std::optional<QUrl> findMainAppURL();
    static std::optional<QUrl> findMainAppInDerivedData();
    // Whether the main program takes the command as a page to show at once (no re-posts while running, and
    // none after a launch, which finds the stored command at start-up).
    static bool isMainAppPageRequest(const OrvoKeyboard::MainAppLaunchCommand& command);

    // Stores the command for a main program that is still starting and hands it to the running one (the
    // owner of its bus name, which raises itself on the command), or launches it.
    void openMainApp(const OrvoKeyboard::MainAppLaunchCommand& command);
    // Sends a page request to the main program.
    void postMainAppLaunchCommand(const OrvoKeyboard::MainAppLaunchCommand& command, const QString& attempt);
    // The user's quit: leaves the mark that this helper quits on the user's request, asks the main program
    // to quit (SIGTERM through a pidfd to the owner of its bus name), then quits the helper.
    void quitOrvo();

private:
    // Re-posts the command after each delay, all counted from now; one older than 30 s is skipped.
    void scheduleMainAppLaunchCommandRetries(const OrvoKeyboard::MainAppLaunchCommand& command,
                                             const std::vector<std::chrono::milliseconds>& delays);

    std::shared_ptr<OrvoKeyboard::InterProcessChannel> m_channel;
    QDBusConnection m_bus;
    std::function<void()> m_quitHelper;
    std::function<QDateTime()> m_now;
    Sleep m_sleep;
    std::function<void()> m_beforeOpening;
};

} // namespace OrvoKeyboardHelper
