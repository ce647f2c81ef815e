#pragma once

#include <TessimarCore/Services/Audio/AudioInputDevice.h>
#include <TessimarCore/Services/Audio/AudioInputLidState.h>
#include <TessimarCore/Services/Audio/AudioInputResolution.h>
#include <TessimarCore/Services/Audio/PreparedAudioInput.h>
#include <TessimarCore/Services/Audio/PulseAudioConnection.h>

#include <QObject>
#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

namespace TessimarCore {

// The machine's microphones (PulseAudio sources, monitors skipped), the system default input, and the
// rule that picks a recording's input from the user's choice, the devices present and the lid: a
// Bluetooth default is passed over for a built-in microphone, and the built-in one is never used with
// the lid closed. The observable list belongs to the main thread; the static operations read the server
// afresh and may run on any thread.
class AudioDeviceManager : public QObject {
    Q_OBJECT

public:
    struct AudioInputDeviceIDResolution {
        std::uint32_t deviceID = 0;
        QString deviceName;
        std::uint32_t systemDefaultID = 0;
        QString systemDefaultName;
        std::optional<std::uint32_t> avoidedBluetoothDeviceID;
        std::optional<QString> avoidedBluetoothName;
        AudioInputResolutionReason reason = AudioInputResolutionReason::systemDefaultUsable;

        friend bool operator==(const AudioInputDeviceIDResolution&,
                               const AudioInputDeviceIDResolution&) = default;
    };

    static AudioDeviceManager& shared();

    // A manager over its own connection (tests, or a second server); `shared()` uses the process's one.
    explicit AudioDeviceManager(std::shared_ptr<PulseAudioConnection> connection, QObject* parent = nullptr);
    ~AudioDeviceManager() override;

    // The pseudo-entry first, then the inputs in the server's order.
    const std::vector<AudioInputDevice>& availableDevices() const { return m_availableDevices; }
    const std::optional<AudioInputDevice>& systemDefaultDevice() const { return m_systemDefaultDevice; }

    void refreshDevices();
    std::optional<AudioInputResolution> effectiveInputResolution(const QString& preferenceUID) const;
    std::optional<AudioInputDevice> effectiveInputDevice(const QString& preferenceUID) const;

    static std::optional<AudioInputResolution> resolveEffectiveInputDevice(
        const QString& preferenceUID, const std::vector<AudioInputDevice>& availableDevices,
        const std::optional<AudioInputDevice>& systemDefault, AudioInputLidState lidState);

    // Throws AudioInputPreparationFailure when the lid is closed and nothing usable is left.
    static std::optional<PreparedAudioInput>
    prepareInput(const QString& selectedUID, const QUuid& operationID,
                 PulseAudioConnection& connection = defaultConnection(),
                 const QString& procRoot = QStringLiteral("/proc"));
    static std::optional<PreparedAudioInput> resolvePreparedInput(const QString& selectedUID,
                                                                  const QUuid& operationID);
    static std::optional<PreparedAudioInput>
    resolvePreparedInput(const QString& selectedUID, const QUuid& operationID,
                         const std::vector<AudioInputDevice>& availableDevices,
                         const std::optional<AudioInputDevice>& systemDefault, AudioInputLidState lidState);
    static std::optional<AudioInputDeviceIDResolution>
    resolveEffectiveInputDeviceIDResolution(const QString& preferenceUID,
                                            PulseAudioConnection& connection = defaultConnection());
    static std::uint32_t resolveEffectiveInputDeviceID(const QString& preferenceUID);

    static std::vector<AudioInputDevice>
    enumerateAllInputDeviceSnapshots(PulseAudioConnection& connection = defaultConnection());
    static std::optional<AudioInputDevice>
    readSystemDefaultInputDeviceSnapshot(PulseAudioConnection& connection = defaultConnection());
    static std::optional<std::uint32_t> findDeviceID(const QString& uid,
                                                     PulseAudioConnection& connection = defaultConnection());
    static std::optional<std::uint32_t>
    findBuiltInInputDeviceID(PulseAudioConnection& connection = defaultConnection());
    static std::optional<std::uint32_t>
    readSystemDefaultInputDeviceID(PulseAudioConnection& connection = defaultConnection());
    static std::optional<std::uint32_t> transportType(std::uint32_t deviceID,
                                                      PulseAudioConnection& connection = defaultConnection());

    static bool isBuiltInInput(const AudioInputDevice& device);
    static bool isBluetoothInput(const AudioInputDevice& device);
    static bool looksLikeBuiltInByName(const QString& name, const QString& uid);
    static bool looksLikeBluetoothByName(const QString& name, const QString& uid);
    static AudioInputTransportClass transportClass(const AudioInputDevice& device);
    static bool isBluetoothTransport(std::uint32_t transportType);
    static bool isBuiltInTransport(std::uint32_t transportType);
    // The device a source stands for, and its transport code from the source's device properties.
    static AudioInputDevice deviceFromSource(const PulseSourceInfo& source);
    static std::optional<std::uint32_t> transportTypeFromSource(const PulseSourceInfo& source);

    static bool isExplicitPreference(const QString& preferenceUID);
    static PulseAudioConnection& defaultConnection();

Q_SIGNALS:
    void availableDevicesChanged();
    void systemDefaultDeviceChanged();

private:
    void setAvailableDevices(std::vector<AudioInputDevice> devices);
    void setSystemDefaultDevice(std::optional<AudioInputDevice> device);

    std::shared_ptr<PulseAudioConnection> m_connection;
    std::vector<AudioInputDevice> m_availableDevices;
    std::optional<AudioInputDevice> m_systemDefaultDevice;
    // Lets the connection's thread post a refresh only while this manager lives.
    struct Relay;
    std::shared_ptr<Relay> m_relay;
};

} // namespace TessimarCore
