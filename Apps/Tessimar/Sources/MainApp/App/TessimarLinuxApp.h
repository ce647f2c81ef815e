#pragma once

#include <QCoroTask>
#include <QString>

#include <MainApp/App/LinuxRuntimeEnvironment.h>
#include <MainApp/PreviewSupport/OrvoKeyboardLinuxPreviewRuntime.h>
#include <cstdlib>
#include <memory>
#include <optional>

class QApplication;

namespace OrvoKeyboard {

class AppDelegate;
class InterProcessChannel;
class MainScene;
class StoreOpenFailureWindow;

// The main program's entry: its identity, the scene graph of its windows (CommonUI::SceneGraph), logging
// for the build variant, the interface language, the appearance, one instance per session (a second start
// asks the first to come forward and ends; a start with "--relaunch" first waits for the program it
// replaces to end), the channel to the helper (its bus name held before the store opens), and then, on the
// event loop, the live or the preview runtime and the delegate's launch. A store that cannot be opened ends
// the process with storeFailureStatus, once the user has read why in a window of its own.
class TessimarLinuxApp {
public:
    TessimarLinuxApp() = delete;

    static inline const QString storeFailureMessage =
        QStringLiteral("Failed to create ModelContainer even after backup-and-recreate");
    // The exit status of a start whose store could not be opened.
    static constexpr int storeFailureStatus = EXIT_FAILURE;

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
        // In place of the scene when the store could not be opened: the program ends with
        // storeFailureStatus, however it is ended.
        std::unique_ptr<StoreOpenFailureWindow> storeFailure;
        bool storeFailed = false;
        Runtime();
        ~Runtime();
    };

    // From the single-instance claim to the end of the event loop; the program's objects are gone when it
    // returns the loop's status.
    static int runEventLoop(QApplication& application);

    // The runtime of the start, the main window, then the delegate's launch; when the store fails, the
    // window that says why, and the end of the event loop once the user is done with it.
    static QCoro::Task<> finishLaunching(AppDelegate& delegate, Runtime& runtime,
                                         InterProcessChannel* channel);
    // Finds why the store's folder takes no writes and shows it; the event loop ends once the user is
    // done with the window, or at once where no window can be seen.
    static void reportStoreFailure(Runtime& runtime);
};

} // namespace OrvoKeyboard
