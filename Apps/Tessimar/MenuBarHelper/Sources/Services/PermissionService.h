#pragma once

#include <Shared/Support/SettingsPane.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace OrvoKeyboard {
class InterProcessChannel;
}

namespace OrvoKeyboardHelper {

// The helper's end of the permission exchange with the main program. The helper records and watches keys,
// so the permissions are its own: the microphone is granted when PulseAudio offers an input source;
// "accessibility" when the X display offers XInput 2.2 (with XTEST) and the desktop's accessibility flag
// (AT-SPI) is on. Requests and queries arrive on the channel (only from the main program), and every
// status goes back as ".permissionStatus" with "<type>:<granted|denied>". Main thread only.
class PermissionService : public QObject {
    Q_OBJECT

public:
    // What the desktop is asked; the defaults ask PulseAudio, the X display and AT-SPI.
    struct Platform {
        std::function<QCoro::Task<bool>()> isMicrophoneAvailable;
        std::function<QCoro::Task<bool>()> isAccessibilityTrusted;
        // Turns the accessibility flag on; the platform's form of asking for trust.
        std::function<QCoro::Task<>()> requestAccessibility;
        // Opens the desktop's settings at a page; false when there is nothing to open.
        std::function<bool(OrvoKeyboard::SettingsPane)> openSettings;
        std::function<std::chrono::steady_clock::time_point()> now;
    };
    // Posts one status: the notification name and its object.
    using StatusPoster = std::function<void(const QString& name, const QString& object)>;

    static constexpr std::chrono::milliseconds accessibilitySettingsThrottle{3000};

    static Platform linuxPlatform();

    explicit PermissionService(StatusPoster post, Platform platform = linuxPlatform(),
                               QObject* parent = nullptr);

    // Answers the three requests that arrive on `channel`; requests of any other name are left alone.
    void setupNotificationListeners(OrvoKeyboard::InterProcessChannel& channel);

    // Each answers with the statuses the request calls for; their contents are ignored.
    QCoro::Task<> handleMicrophonePermissionRequest();
    QCoro::Task<> handleAccessibilityPermissionRequest();
    QCoro::Task<> handlePermissionStatusQuery();

    void sendPermissionStatus(const QString& type, bool granted);
    void openMicrophoneSettings();
    void openAccessibilitySettings();
    // Opens the accessibility page unless it was opened less than 3 s ago.
    void openAccessibilitySettingsThrottled();

private:
    StatusPoster m_post;
    Platform m_platform;
    std::optional<std::chrono::steady_clock::time_point> m_lastAccessibilitySettingsOpenedAt;
};

} // namespace OrvoKeyboardHelper
