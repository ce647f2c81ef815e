// The desktop's answers to the permission questions of Services/PermissionService.h: a microphone is a
// source to record from; accessibility is XInput 2.2 on the display and the AT-SPI flag on.

#include <Shared/Support/DesktopSettingsLauncher.h>
#include <TessimarCore/Services/Audio/AudioDeviceManager.h>

#include <Platform/Atspi/AtspiAccessibilityService.h>
#include <Platform/X11/X11Connection.h>
#include <Services/PermissionService.h>

namespace OrvoKeyboardHelper {
namespace {

QCoro::Task<bool> microphoneAvailable() {
    co_return !TessimarCore::AudioDeviceManager::enumerateAllInputDeviceSnapshots().empty();
}

QCoro::Task<bool> accessibilityTrusted() {
    const bool keysMonitorable = X11Connection(QByteArray()).supportsInputMonitoring();
    AtspiAccessibilityService& atspi = AtspiAccessibilityService::shared();
    const bool treesExposed = co_await atspi.run([&atspi] { return atspi.isAccessibilityEnabled(); });
    co_return keysMonitorable&& treesExposed;
}

QCoro::Task<> requestAccessibility() {
    AtspiAccessibilityService& atspi = AtspiAccessibilityService::shared();
    co_await atspi.run([&atspi] { atspi.enableAccessibility(); });
}

} // namespace

PermissionService::Platform PermissionService::linuxPlatform() {
    return {microphoneAvailable, accessibilityTrusted, requestAccessibility,
            OrvoKeyboard::DesktopSettingsLauncher::open, [] { return std::chrono::steady_clock::now(); }};
}

} // namespace OrvoKeyboardHelper
