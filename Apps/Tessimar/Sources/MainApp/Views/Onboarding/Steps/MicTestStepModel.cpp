#include <CommonSettings/UserDefault.h>
#include <Shared/Config/AppConfig.h>
#include <TessimarCore/Services/Audio/AudioDeviceManager.h>

#include <QQmlEngine>

#include <MainApp/Views/Onboarding/Steps/MicTestStepModel.h>
#include <MainApp/Views/Settings/MicrophoneSettingsPresentation.h>

namespace OrvoKeyboard {

using TessimarCore::AudioDeviceManager;

MicTestStepModel::MicTestStepModel(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_sharedDefaults(collaborators.sharedDefaults ? std::move(collaborators.sharedDefaults)
                                                    : AppConfig::sharedDefaults())
    , m_devices(collaborators.row.devices ? collaborators.row.devices : &AudioDeviceManager::shared())
    , m_monitor(std::make_unique<AudioLevelMonitor>(std::move(collaborators.monitor)))
    , m_waveform(std::make_unique<TessimarCore::WaveformViewModel>()) {
    MicrophoneSettingsRow::Bindings bindings{
        CommonSettings::UserDefault<QString>(selectedDeviceKey, QStringLiteral("system_default"),
                                             *m_sharedDefaults),
        CommonSettings::UserDefault<QString>(selectedDeviceNameKey, QString(), *m_sharedDefaults)};
    collaborators.row.devices = m_devices;
    m_row = std::make_unique<MicrophoneSettingsRow>(std::move(bindings), std::move(collaborators.row));
    m_waveform->setBarCount(5);
    for (QObject* part : std::initializer_list<QObject*>{m_monitor.get(), m_row.get(), m_waveform.get()})
        QQmlEngine::setObjectOwnership(part, QQmlEngine::CppOwnership);
    connect(m_monitor.get(), &AudioLevelMonitor::levelChanged, this, [this] {
        m_waveform->setAudioLevel(m_monitor->normalizedLevel());
        m_waveform->setSpectralResiduals(m_monitor->spectralResiduals());
    });
    // The row reports a choice and the device manager's changes; whichever moved restarts the capture.
    connect(m_row.get(), &MicrophoneSettingsRow::changed, this, &MicTestStepModel::watchedMayHaveChanged);
    connect(m_devices, &AudioDeviceManager::availableDevicesChanged, this,
            &MicTestStepModel::watchedMayHaveChanged);
    connect(m_devices, &AudioDeviceManager::systemDefaultDeviceChanged, this,
            &MicTestStepModel::watchedMayHaveChanged);
}

MicTestStepModel::~MicTestStepModel() = default;

QString MicTestStepModel::selectedDeviceUID() const {
    return m_sharedDefaults->string(selectedDeviceKey).value_or(QStringLiteral("system_default"));
}

MicTestStepModel::Watched MicTestStepModel::watched() const {
    return {selectedDeviceUID(),
            MicrophoneSettingsPresentation::selectableDevices(m_devices->availableDevices()),
            m_devices->systemDefaultDevice()};
}

void MicTestStepModel::watchedMayHaveChanged() {
    const Watched now = watched();
    if (now == m_watched)
        return;
    m_watched = now;
    if (m_isVisible)
        retryMonitoring();
}

void MicTestStepModel::appeared() {
    if (m_isVisible)
        return;
    m_isVisible = true;
    Q_EMIT visibilityChanged();
    m_watched = watched();
    m_row->setActive(true);
    m_monitor->startMonitoring(selectedDeviceUID());
}

void MicTestStepModel::disappeared() {
    if (!m_isVisible)
        return;
    m_isVisible = false;
    Q_EMIT visibilityChanged();
    m_row->setActive(false);
    m_monitor->stopMonitoring();
}

void MicTestStepModel::retryMonitoring() {
    m_monitor->stopMonitoring();
    m_monitor->startMonitoring(selectedDeviceUID());
}

} // namespace OrvoKeyboard
