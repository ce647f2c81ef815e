// The one place that chooses the desktop's backends for the interfaces of Services/DesktopServices.h.

#include <QGuiApplication>

#include <Platform/Atspi/AtspiAccessibilityService.h>
#include <Platform/X11/FrontApplication.h>
#include <Platform/X11/X11EventTapInputSource.h>
#include <Platform/X11/X11Pasteboard.h>
#include <Platform/X11/XTestSyntheticKeyboard.h>
#include <Services/AccessibilityPreparation.h>
#include <Services/DesktopServices.h>

namespace OrvoKeyboardHelper {

const DesktopServices& DesktopServices::shared() {
    static AccessibilityPreparation prepare(AtspiAccessibilityService::shared(),
                                            QGuiApplication::desktopFileName());
    static const DesktopServices services{AtspiAccessibilityService::shared(), prepare,
                                          X11Pasteboard::shared(), XTestSyntheticKeyboard::shared(),
                                          frontApplication()};
    return services;
}

FrontmostApplication::Provider DesktopServices::frontApplication() {
    return []() -> std::optional<FrontmostApplication> {
        FrontApplication& front = FrontApplication::shared();
        if (front.windowID() == 0)
            return std::nullopt;
        return FrontmostApplication{front.processIdentifier(), front.bundleIdentifier(),
                                    front.localizedName(), front.pointerPressedInFrontAt()};
    };
}

std::shared_ptr<TessimarCore::KeyboardInputSource> DesktopServices::makeKeyboardInputSource() {
    return std::make_shared<X11EventTapInputSource>();
}

void DesktopServices::handOverClipboardAtExit(std::chrono::milliseconds bound) {
    if (X11Pasteboard* pasteboard = X11Pasteboard::sharedIfMade())
        pasteboard->handOverToClipboardManager(bound);
}

} // namespace OrvoKeyboardHelper
