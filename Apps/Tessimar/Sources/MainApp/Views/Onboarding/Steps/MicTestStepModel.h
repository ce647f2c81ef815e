#pragma once

#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Services/Audio/AudioInputDevice.h>
#include <TessimarCore/UI/WaveformViewModel.h>

#include <QObject>
#include <QString>

#include <MainApp/Views/Onboarding/Steps/AudioLevelMonitor.h>
#include <MainApp/Views/Settings/MicrophoneSettingsRow.h>
#include <memory>
#include <optional>
#include <vector>

namespace TessimarCore {
class AudioDeviceManager;
}

namespace OrvoKeyboard {

// The onboarding's microphone test: the settings page's microphone row over the same two stored settings
// the helper records with, and a live meter of the chosen device. While the step is shown, a change of the
// chosen device, of the selectable devices or of the system default, and the retry button, start the
// capture again; a failed start shows the no-input card and disables Continue. Main thread only.
class MicTestStepModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(OrvoKeyboard::AudioLevelMonitor* monitor READ monitor CONSTANT)
    Q_PROPERTY(OrvoKeyboard::MicrophoneSettingsRow* microphoneRow READ microphoneRow CONSTANT)
    Q_PROPERTY(TessimarCore::WaveformViewModel* waveform READ waveform CONSTANT)
    Q_PROPERTY(bool isVisible READ isVisible NOTIFY visibilityChanged)

public:
    static inline const QString selectedDeviceKey = QStringLiteral("OrvoKeyboard.AudioInputDevice");
    static inline const QString selectedDeviceNameKey =
        QStringLiteral("OrvoKeyboard.AudioInputDeviceDisplayName");

    struct Collaborators {
        AudioLevelMonitor::Collaborators monitor;
        MicrophoneSettingsRow::Collaborators row;
        // The suite of the two settings; default AppConfig::sharedDefaults().
        std::shared_ptr<CommonSettings::UserDefaults> sharedDefaults;
    };

    explicit MicTestStepModel(Collaborators collaborators, QObject* parent = nullptr);
    ~MicTestStepModel() override;

    AudioLevelMonitor* monitor() const { return m_monitor.get(); }
    MicrophoneSettingsRow* microphoneRow() const { return m_row.get(); }
    TessimarCore::WaveformViewModel* waveform() const { return m_waveform.get(); }
    bool isVisible() const { return m_isVisible; }
    // "OrvoKeyboard.AudioInputDevice", "system_default" when absent.
    QString selectedDeviceUID() const;

    Q_INVOKABLE void appeared();
    Q_INVOKABLE void disappeared();
    Q_INVOKABLE void retryMonitoring();

Q_SIGNALS:
    void visibilityChanged();

private:
    struct Watched {
        QString selectedUID;
        std::vector<TessimarCore::AudioInputDevice> selectableDevices;
        std::optional<TessimarCore::AudioInputDevice> systemDefault;
        friend bool operator==(const Watched&, const Watched&) = default;
    };
    Watched watched() const;
    void watchedMayHaveChanged();

    std::shared_ptr<CommonSettings::UserDefaults> m_sharedDefaults;
    TessimarCore::AudioDeviceManager* m_devices;
    std::unique_ptr<AudioLevelMonitor> m_monitor;
    std::unique_ptr<MicrophoneSettingsRow> m_row;
    std::unique_ptr<TessimarCore::WaveformViewModel> m_waveform;
    bool m_isVisible = false;
    Watched m_watched;
};

} // namespace OrvoKeyboard
