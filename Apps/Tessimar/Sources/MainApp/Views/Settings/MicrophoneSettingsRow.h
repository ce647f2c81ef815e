#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/TaskLauncher.h>
#include <CommonSettings/UserDefault.h>
#include <TessimarCore/Services/Audio/AudioInputLidState.h>

#include <QCoroTask>
#include <QObject>
#include <QVariantMap>

#include <MainApp/Views/Settings/MicrophoneSettingsPresentation.h>
#include <chrono>
#include <functional>
#include <optional>

namespace TessimarCore {
class AudioDeviceManager;
}

namespace OrvoKeyboard {

// The microphone row of the settings page and the onboarding's microphone test: a picker of the input
// devices bound to the owner's two stored settings (the chosen device's UID and its name then), and a
// caption that says which device a recording would use now. While the row's page is shown and the
// program is active, it reads the lid state on the thread pool every 2 s; otherwise the caption is the
// plain subtitle. It never rewrites a stored device that has gone away. Main thread only.
class MicrophoneSettingsRow : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive WRITE setActive NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    // MicrophoneSettingsPresentation::toVariantMap of the current presentation.
    Q_PROPERTY(QVariantMap presentation READ presentationMap NOTIFY changed)

public:
    using ReadLidState = std::function<QCoro::Task<TessimarCore::AudioInputLidState>()>;
    using PublishLidState = std::function<void(std::optional<TessimarCore::AudioInputLidState>)>;
    // Waits; throws CancelledError when `token` is cancelled.
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;

    struct Bindings {
        // "OrvoKeyboard.AudioInputDevice" ("system_default" or empty: the system default).
        CommonSettings::UserDefault<QString> selectedUID;
        // "OrvoKeyboard.AudioInputDeviceDisplayName".
        CommonSettings::UserDefault<QString> selectedName;
    };
    // Each left empty takes its default.
    struct Collaborators {
        // Default: AudioDeviceManager::shared().
        TessimarCore::AudioDeviceManager* devices = nullptr;
        // Default: currentAudioInputLidState() on the thread pool.
        ReadLidState readLidState;
        // Default: CommonKit::sleepFor.
        Sleep sleep;
    };

    static constexpr std::chrono::milliseconds lidPollInterval{2000};

    MicrophoneSettingsRow(Bindings bindings, Collaborators collaborators, QObject* parent = nullptr);
    ~MicrophoneSettingsRow() override;

    // The page or step that shows the row is the one on screen.
    bool isActive() const { return m_isActive; }
    void setActive(bool active);
    // The program is the active application (followed from the desktop by default).
    bool isApplicationActive() const { return m_isApplicationActive; }
    void setApplicationActive(bool active);
    const std::optional<TessimarCore::AudioInputLidState>& lidState() const { return m_lidState; }

    MicrophoneSettingsPresentation presentation() const;
    QVariantMap presentationMap() const { return presentation().toVariantMap(); }
    QString title() const;

    // Stores the UID and the name that device has now (empty for the system default).
    Q_INVOKABLE void choose(const QString& uid);

    // The lid poll: reads, publishes, waits 2 s and reads again, until `token` is cancelled; a reading
    // that comes back after the cancellation is not published.
    static QCoro::Task<> refreshLidState(ReadLidState read, PublishLidState publish, Sleep sleep,
                                         CommonKit::CancellationToken token);

Q_SIGNALS:
    void changed();

private:
    bool isMonitoring() const { return m_isActive && m_isApplicationActive; }
    void monitoringMayHaveChanged(bool wasMonitoring);
    void restartLidMonitoring();

    Bindings m_bindings;
    TessimarCore::AudioDeviceManager* m_devices;
    ReadLidState m_readLidState;
    Sleep m_sleep;
    bool m_isActive = false;
    bool m_isApplicationActive = false;
    std::optional<TessimarCore::AudioInputLidState> m_lidState;
    std::optional<CommonKit::TaskHandle> m_lidTask;
};

} // namespace OrvoKeyboard
