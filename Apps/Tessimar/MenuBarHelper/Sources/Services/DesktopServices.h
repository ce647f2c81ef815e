#pragma once

#include <TessimarCore/InputAbstraction/KeyboardInputSource.h>

#include <Models/FrontmostApplication.h>
#include <chrono>
#include <memory>

namespace OrvoKeyboardHelper {

class AccessibilityService;
class AccessibilityPreparation;
class Pasteboard;
class SyntheticKeyboard;

// The desktop's backends as context collection and insertion use them, each behind its interface. The
// process's own are chosen once, in Platform/ (AT-SPI, the X11 clipboard, XTest, the X11 front-application
// watcher); tests hand in their own.
struct DesktopServices {
    AccessibilityService& accessibility;
    // Turns the front application's accessibility on before it is read or written.
    AccessibilityPreparation& prepare;
    Pasteboard& pasteboard;
    SyntheticKeyboard& keyboard;
    FrontmostApplication::Provider front;

    // The process's backends, made on first use; main thread.
    static const DesktopServices& shared();
    // The front application as the process's watcher sees it, without the other backends.
    static FrontmostApplication::Provider frontApplication();
    // A new system-wide key source of the desktop, not yet started.
    static std::shared_ptr<TessimarCore::KeyboardInputSource> makeKeyboardInputSource();
    // The program ends: what the process's clipboard serves for the user goes to the desktop's clipboard
    // manager, within `bound`. Nothing when the process never made its clipboard.
    static void handOverClipboardAtExit(std::chrono::milliseconds bound);
};

} // namespace OrvoKeyboardHelper
