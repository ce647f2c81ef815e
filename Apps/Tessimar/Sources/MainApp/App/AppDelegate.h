#pragma once

#include <CommonSettings/UserDefaults.h>
#include <Shared/Config/AppRuntime.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include <MainApp/Services/HelperLauncher.h>
#include <MainApp/Services/MainAppCommandHandler.h>
#include <MainApp/Services/MainAppTerminationCoordinator.h>
#include <functional>
#include <memory>

namespace OrvoKeyboard {

class InterProcessChannel;
class LocalNotificationCenter;

// The main program's process-level work beside its windows: applies the taskbar choice before launch
// completes; at launch configures analytics and crash reports, publishes the account's identity, listens
// to the helper and to this program's own helper requests, carries out a command the helper left and then
// restarts the helper for audio recovery or launches it; refreshes when the program becomes active; and
// takes every quit route through one termination that stops the helpers first. A preview does none of it.
// Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    enum class TerminateReply { terminateNow, terminateLater };

    struct Collaborators {
        // Default: AppRuntime::mode().
        std::optional<AppRuntime::Mode> mode;
        // The main program's channel to the helper.
        InterProcessChannel* channel = nullptr;
        // Default: LocalNotificationCenter::shared().
        LocalNotificationCenter* localCenter = nullptr;
        // The App Group suite; default AppConfig::sharedDefaults().
        std::shared_ptr<CommonSettings::UserDefaults> defaults;
        HelperLauncher::Collaborators helperLauncher;
        // The quit fence's clock and wait; defaults as the fence's.
        HelperAudioProcessFence::Now now;
        HelperAudioProcessFence::Sleep sleep;
        // Brings the main window forward; default MainWindowController::shared().show().
        std::function<bool()> showMainWindow;
        // Ends the event loop once the termination is settled; default QCoreApplication::exit(0).
        std::function<void()> exitApplication;
    };

    explicit AppDelegate(Collaborators collaborators, QObject* parent = nullptr);
    ~AppDelegate() override;

    void applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    void applicationDidBecomeActive();
    // Another start of the program asked this one to come forward; true when the platform's default
    // handling should run (no main window is attached).
    bool applicationShouldHandleReopen();
    TerminateReply applicationShouldTerminate();
    void applicationWillTerminate();
    // Every quit route: the window's Quit, SIGTERM and SIGINT, the end of the desktop session and
    // QCoreApplication::quit(). Ends the event loop once, after the helpers were stopped.
    void terminate();

    void sendCommandToHelper(const QString& command);

    MainAppTerminationCoordinator& terminationCoordinator() { return m_termination; }
    HelperLauncher& helperLauncher() { return *m_helperLauncher; }
    MainAppCommandHandler& commands() { return *m_commands; }
    bool listenersInstalled() const { return m_listenersInstalled; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isPreview() const { return m_mode == AppRuntime::Mode::preview; }
    void configureAnalytics();
    void configureCrashReporter();
    void startIdentityTask();
    void setupTranscriptionListener();
    QCoro::Task<bool> stopHelpersForApplicationTermination();
    void replyToTermination(bool helpersGone);

    AppRuntime::Mode m_mode;
    QPointer<InterProcessChannel> m_channel;
    LocalNotificationCenter& m_localCenter;
    std::shared_ptr<CommonSettings::UserDefaults> m_defaults;
    HelperAudioProcessFence::Now m_now;
    HelperAudioProcessFence::Sleep m_sleep;
    std::function<void()> m_exitApplication;
    MainAppTerminationCoordinator m_termination;
    std::unique_ptr<HelperLauncher> m_helperLauncher;
    std::unique_ptr<MainAppCommandHandler> m_commands;
    bool m_listenersInstalled = false;
    bool m_terminationApproved = false;
};

} // namespace OrvoKeyboard
