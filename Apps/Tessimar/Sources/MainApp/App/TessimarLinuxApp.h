#pragma once

#include <QCoroTask>
#include <QString>

#include <MainApp/App/LinuxRuntimeEnvironment.h>
#include <MainApp/PreviewSupport/OrvoKeyboardLinuxPreviewRuntime.h>
#include <memory>
#include <optional>

class QApplication;

namespace OrvoKeyboard {

class AppDelegate;
class InterProcessChannel;
class MainScene;

// The main program's entry: its identity, the scene graph of its windows (CommonUI::SceneGraph), logging
// for the build variant, the interface language, the appearance, one instance per session (a second start
// asks the first to come forward and ends; a start with "--relaunch" first waits for the program it replaces
// to end), the channel to the helper (its bus name held before the store opens), and then, on the event loop,
// the live or the preview runtime and the delegate's launch. A store that cannot be opened ends the process.
class TessimarLinuxApp {
public:
    TessimarLinuxApp() = delete;

    static inline const QString storeFailureMessage =
        QStringLiteral("Failed to create ModelContainer even after backup-and-recreate");

    // The process entry; returns the exit status once the program ends.
    static int main(int argc, char** argv);

    // "selectedLanguage" of the shared defaults (seeded from the desktop's languages when absent) becomes
    // the locale, with its translation when one is installed.
    static void configureLanguage();
    // "light" and "dark" fix the scheme; any other value follows the desktop.
    static void applyAppearance(const QString& appearance);

    // The services of the process, built on the event loop and kept until it ends.
    struct Runtime {
        std::optional<LinuxRuntimeEnvironment> live;
        std::optional<OrvoKeyboardLinuxPreviewRuntime> preview;
        // The main window's scene, over the services above.
        std::unique_ptr<MainScene> scene;
        ~Runtime();
    };

    // From the single-instance claim to the end of the event loop; the program's objects are gone when it
    // returns the loop's status.
    static int runEventLoop(QApplication& application);

    // The runtime of the start, the main window, then the delegate's launch; ends the process when the
    // store fails.
    static QCoro::Task<> finishLaunching(AppDelegate& delegate, Runtime& runtime,
                                         InterProcessChannel* channel);
};

} // namespace OrvoKeyboard
