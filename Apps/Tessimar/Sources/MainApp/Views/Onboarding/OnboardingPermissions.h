#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/TaskLauncher.h>
#include <Shared/Support/SettingsPane.h>

#include <QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <MainApp/Views/Onboarding/HelperRequestRetryPolicy.h>
#include <chrono>
#include <functional>
#include <optional>

namespace OrvoKeyboard {

class InterProcessChannel;
class LocalNotificationCenter;

// The permission half of one onboarding view: whether the microphone and the accessibility permission
// are known to be granted, and the requests, answers and checks that keep that current. The microphone
// counts as authorised while the sound server offers an input (the helper's rule), so a request only reads
// that status and, when it is denied, opens the desktop's sound settings and waits for the user to come
// back. Accessibility is the helper's: it is asked for on the channel, repeated every 0.5 s (16 times at
// most) until any accessibility status arrives, while the helper may still be starting. Statuses arrive as
// "permissionStatus" with "<kind>:<granted|denied>" from the helper alone (the channel checks the sender).
// Created afresh with each onboarding view, so a new onboarding shows both as not granted until the first
// answer. Main thread only.
class OnboardingPermissions : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool microphoneGranted READ microphoneGranted WRITE setMicrophoneGranted NOTIFY changed)
    Q_PROPERTY(
        bool accessibilityGranted READ accessibilityGranted WRITE setAccessibilityGranted NOTIFY changed)
    Q_PROPERTY(bool waitingForSystemSettings READ waitingForSystemSettings NOTIFY changed)

public:
    // Waits; throws CancelledError when `token` is cancelled.
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;

    // The capture-device authorisation values the log lines name; the desktop knows only these two.
    static constexpr int microphoneDenied = 2;
    static constexpr int microphoneAuthorized = 3;

    struct Collaborators {
        // Where requests go and statuses come from; none: nothing is posted or heard.
        InterProcessChannel* channel = nullptr;
        // Where "launchHelper" goes; default LocalNotificationCenter::shared().
        LocalNotificationCenter* localCenter = nullptr;
        // Whether the sound server offers an input now; default AudioRecorder::requestPermission() on the
        // process's connection.
        std::function<QCoro::Task<bool>()> microphoneAvailable;
        // Default DesktopSettingsLauncher::open.
        std::function<bool(SettingsPane)> openSettings;
        // Whether a helper process runs; default RunningHelperProcesses().
        std::function<bool()> helperRuns;
        // The wait between accessibility requests; default CommonKit::sleepFor.
        Sleep sleep;
    };

    explicit OnboardingPermissions(Collaborators collaborators, QObject* parent = nullptr);
    ~OnboardingPermissions() override;

    bool microphoneGranted() const { return m_microphoneGranted; }
    void setMicrophoneGranted(bool granted);
    bool accessibilityGranted() const { return m_accessibilityGranted; }
    void setAccessibilityGranted(bool granted);
    bool helperLaunched() const { return m_helperLaunched; }
    bool waitingForSystemSettings() const { return m_waitingForSystemSettings; }
    bool accessibilityRequestAcknowledged() const { return m_accessibilityRequestAcknowledged; }
    int accessibilityRetryGeneration() const { return m_accessibilityRetryGeneration; }

    // The permissions step's Allow buttons and the middle-mouse step's link; their effects arrive later.
    Q_INVOKABLE void requestMicrophonePermission();
    Q_INVOKABLE void requestAccessibilityPermission();

    // The status listener, installed while the view is shown.
    void setupPermissionListener();
    void removePermissionListener();
    // One "permissionStatus" object; malformed and foreign ones are ignored.
    void handlePermissionStatus(const std::optional<QString>& object);
    // Once a second on the permissions and middle-mouse steps: the microphone, then a status query.
    QCoro::Task<> pollPermissions();
    // The program became active on the permissions step: whether the user granted the microphone in the
    // sound settings.
    QCoro::Task<> recheckMicrophoneAfterSettings();
    // Once per view: asks this program to start the helper.
    void launchHelperIfNeeded();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> runMicrophoneRequest();
    QCoro::Task<int> microphoneStatus();
    void ensureHelperRunning();
    void postAccessibilityPermissionRequest(HelperRequestRetryPolicy policy, int generation);
    void openMicrophoneSettings();
    void post(const QString& name);
    void setWaitingForSystemSettings(bool waiting);
    void microphoneSeenAuthorized();

    QPointer<InterProcessChannel> m_channel;
    LocalNotificationCenter& m_localCenter;
    std::function<QCoro::Task<bool>()> m_microphoneAvailable;
    std::function<bool(SettingsPane)> m_openSettings;
    std::function<bool()> m_helperRuns;
    Sleep m_sleep;

    bool m_microphoneGranted = false;
    bool m_accessibilityGranted = false;
    bool m_helperLaunched = false;
    bool m_waitingForSystemSettings = false;
    bool m_accessibilityRequestAcknowledged = false;
    int m_accessibilityRetryGeneration = 0;
    QMetaObject::Connection m_listener;
    // The waits of pending retries, cancelled with the view.
    QList<CommonKit::TaskHandle> m_tasks;
};

} // namespace OrvoKeyboard
