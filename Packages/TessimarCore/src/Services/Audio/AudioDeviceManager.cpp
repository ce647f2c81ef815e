#include <TessimarCore/Errors/AudioInputPreparationFailure.h>
#include <TessimarCore/Services/Audio/AudioDeviceManager.h>

#include <QMetaObject>

#include <algorithm>
#include <array>
#include <mutex>

using namespace std::chrono_literals;

namespace TessimarCore {
namespace {

constexpr auto readTimeout = 2000ms;

const std::array<QString, 8> builtInNameMarkers{
    QStringLiteral("built-in"), QStringLiteral("built in"), QStringLiteral("builtin"),
    QStringLiteral("internal"), QStringLiteral("macbook"),  QStringLiteral("imac"),
    QStringLiteral("内建"),     QStringLiteral("内置"),
};

const std::array<QString, 14> bluetoothNameMarkers{
    QStringLiteral("airpods"),    QStringLiteral("bluetooth"),   QStringLiteral("beats"),
    QStringLiteral("bose"),       QStringLiteral("sony wh-"),    QStringLiteral("sony wf-"),
    QStringLiteral("jabra"),      QStringLiteral("galaxy buds"), QStringLiteral("powerbeats"),
    QStringLiteral("soundcore"),  QStringLiteral("jbl "),        QStringLiteral("headset"),
    QStringLiteral("hands-free"), QStringLiteral("handsfree"),
};

template <std::size_t N>
bool containsMarker(const QString& name, const QString& uid, const std::array<QString, N>& markers) {
    const QString text = (name + QLatin1Char(' ') + uid).toLower();
    return std::any_of(markers.begin(), markers.end(),
                       [&](const QString& marker) { return text.contains(marker); });
}

bool isInput(const PulseSourceInfo& source) {
    return !source.isMonitor && source.channels > 0;
}

struct Snapshot {
    std::vector<AudioInputDevice> devices;
    std::optional<AudioInputDevice> systemDefault;
};

// The inputs and the default read now; an empty list with a default becomes that one device.
Snapshot readSnapshot(PulseAudioConnection& connection) {
    Snapshot snapshot;
    snapshot.devices = AudioDeviceManager::enumerateAllInputDeviceSnapshots(connection);
    snapshot.systemDefault = AudioDeviceManager::readSystemDefaultInputDeviceSnapshot(connection);
    if (snapshot.devices.empty() && snapshot.systemDefault)
        snapshot.devices.push_back(*snapshot.systemDefault);
    return snapshot;
}

} // namespace

struct AudioDeviceManager::Relay {
    std::mutex lock;
    AudioDeviceManager* target = nullptr;
    bool pending = false;
};

PulseAudioConnection& AudioDeviceManager::defaultConnection() {
    return *PulseAudioConnection::shared();
}

AudioDeviceManager& AudioDeviceManager::shared() {
    static AudioDeviceManager* manager = new AudioDeviceManager(PulseAudioConnection::shared());
    return *manager;
}

AudioDeviceManager::AudioDeviceManager(std::shared_ptr<PulseAudioConnection> connection, QObject* parent)
    : QObject(parent)
    , m_connection(std::move(connection))
    , m_relay(std::make_shared<Relay>()) {
    m_relay->target = this;
    refreshDevices();
    // Bursts of server events, and each re-established connection, collapse into one refresh on the main
    // thread.
    m_connection->subscribeToSourceChanges([relay = m_relay] {
        const std::lock_guard lock(relay->lock);
        if (!relay->target || relay->pending)
            return;
        relay->pending = true;
        QMetaObject::invokeMethod(
            relay->target,
            [relay] {
                AudioDeviceManager* target;
                {
                    const std::lock_guard inner(relay->lock);
                    relay->pending = false;
                    target = relay->target;
                }
                if (target)
                    target->refreshDevices();
            },
            Qt::QueuedConnection);
    });
}

AudioDeviceManager::~AudioDeviceManager() {
    const std::lock_guard lock(m_relay->lock);
    m_relay->target = nullptr;
}

void AudioDeviceManager::refreshDevices() {
    std::vector<AudioInputDevice> devices{AudioInputDevice::systemDefault()};
    const std::vector<AudioInputDevice> inputs = enumerateAllInputDeviceSnapshots(*m_connection);
    devices.insert(devices.end(), inputs.begin(), inputs.end());
    setAvailableDevices(std::move(devices));
    setSystemDefaultDevice(readSystemDefaultInputDeviceSnapshot(*m_connection));
}

void AudioDeviceManager::setAvailableDevices(std::vector<AudioInputDevice> devices) {
    if (devices == m_availableDevices)
        return;
    m_availableDevices = std::move(devices);
    Q_EMIT availableDevicesChanged();
}

void AudioDeviceManager::setSystemDefaultDevice(std::optional<AudioInputDevice> device) {
    if (device == m_systemDefaultDevice)
        return;
    m_systemDefaultDevice = std::move(device);
    Q_EMIT systemDefaultDeviceChanged();
}

std::optional<AudioInputResolution>
AudioDeviceManager::effectiveInputResolution(const QString& preferenceUID) const {
    return resolveEffectiveInputDevice(preferenceUID, m_availableDevices, m_systemDefaultDevice,
                                       currentAudioInputLidState());
}

std::optional<AudioInputDevice> AudioDeviceManager::effectiveInputDevice(const QString& preferenceUID) const {
    const auto resolution = effectiveInputResolution(preferenceUID);
    return resolution ? std::optional(resolution->device) : std::nullopt;
}

bool AudioDeviceManager::isExplicitPreference(const QString& preferenceUID) {
    return !preferenceUID.isEmpty() && preferenceUID != AudioInputDevice::systemDefaultUID;
}

std::optional<AudioInputResolution> AudioDeviceManager::resolveEffectiveInputDevice(
    const QString& preferenceUID, const std::vector<AudioInputDevice>& availableDevices,
    const std::optional<AudioInputDevice>& systemDefault, AudioInputLidState lidState) {
    const bool explicitChoice = isExplicitPreference(preferenceUID);
    using Reason = AudioInputResolutionReason;

    if (lidState != AudioInputLidState::closed) {
        bool missing = false;
        if (explicitChoice) {
            const auto match = std::find_if(availableDevices.begin(), availableDevices.end(),
                                            [&](const auto& device) { return device.uid == preferenceUID; });
            if (match != availableDevices.end())
                return AudioInputResolution{*match, systemDefault, std::nullopt, Reason::explicitDevice};
            missing = true;
        }
        if (!systemDefault)
            return std::nullopt;
        if (!isBluetoothInput(*systemDefault))
            return AudioInputResolution{*systemDefault, systemDefault, std::nullopt,
                                        missing ? Reason::explicitDeviceMissing
                                                : Reason::systemDefaultUsable};
        const auto builtIn = std::find_if(availableDevices.begin(), availableDevices.end(),
                                          [](const auto& device) { return isBuiltInInput(device); });
        if (builtIn != availableDevices.end() && builtIn->id != systemDefault->id)
            return AudioInputResolution{*builtIn, systemDefault, systemDefault,
                                        missing ? Reason::explicitDeviceMissing
                                                : Reason::avoidedBluetoothSystemDefault};
        return AudioInputResolution{*systemDefault, systemDefault, std::nullopt,
                                    missing ? Reason::explicitDeviceMissing
                                            : Reason::bluetoothSystemDefaultWithoutBuiltInFallback};
    }

    std::vector<AudioInputDevice> candidates;
    std::copy_if(availableDevices.begin(), availableDevices.end(), std::back_inserter(candidates),
                 [](const auto& device) {
                     return device.id != 0 && device.uid != AudioInputDevice::systemDefaultUID;
                 });
    const auto selected = std::find_if(candidates.begin(), candidates.end(),
                                       [&](const auto& device) { return device.uid == preferenceUID; });
    const bool selectedFound = selected != candidates.end();
    if (explicitChoice && selectedFound && !isBuiltInInput(*selected))
        return AudioInputResolution{*selected, systemDefault, std::nullopt, Reason::explicitDevice};

    std::vector<AudioInputDevice> externals;
    std::copy_if(candidates.begin(), candidates.end(), std::back_inserter(externals),
                 [](const auto& device) { return !isBuiltInInput(device); });
    if (externals.empty())
        return std::nullopt;
    std::stable_sort(externals.begin(), externals.end(),
                     [](const auto& a, const auto& b) { return a.uid < b.uid; });

    const AudioInputDevice* defaultExternal = nullptr;
    if (systemDefault)
        for (const auto& device : externals)
            if (device.uid == systemDefault->uid) {
                defaultExternal = &device;
                break;
            }
    const AudioInputDevice* preferred = nullptr;
    if (defaultExternal && !isBluetoothInput(*defaultExternal))
        preferred = defaultExternal;
    if (!preferred)
        for (const auto& device : externals)
            if (!isBluetoothInput(device)) {
                preferred = &device;
                break;
            }
    if (!preferred)
        preferred = defaultExternal ? defaultExternal : &externals.front();

    Reason reason = explicitChoice && !selectedFound ? Reason::explicitDeviceMissingClamshellFallback
                                                     : Reason::clamshellFallback;
    const auto openLid =
        resolveEffectiveInputDevice(preferenceUID, candidates, systemDefault, AudioInputLidState::open);
    if (openLid && openLid->device.id == preferred->id)
        reason = openLid->reason;
    return AudioInputResolution{*preferred, systemDefault, std::nullopt, reason};
}

std::optional<PreparedAudioInput>
AudioDeviceManager::resolvePreparedInput(const QString& selectedUID, const QUuid& operationID,
                                         const std::vector<AudioInputDevice>& availableDevices,
                                         const std::optional<AudioInputDevice>& systemDefault,
                                         AudioInputLidState lidState) {
    const auto resolution =
        resolveEffectiveInputDevice(selectedUID, availableDevices, systemDefault, lidState);
    if (!resolution)
        return std::nullopt;
    return PreparedAudioInput{
        operationID,
        isExplicitPreference(selectedUID) ? AudioInputSelectionPreferenceKind::explicitDevice
                                          : AudioInputSelectionPreferenceKind::systemDefault,
        resolution->device.id,
        resolution->device.uid,
        resolution->device.name,
        resolution->reason,
        transportClass(resolution->device),
    };
}

std::optional<PreparedAudioInput> AudioDeviceManager::prepareInput(const QString& selectedUID,
                                                                   const QUuid& operationID,
                                                                   PulseAudioConnection& connection,
                                                                   const QString& procRoot) {
    const AudioInputLidState lid = currentAudioInputLidState(procRoot);
    const Snapshot snapshot = readSnapshot(connection);
    auto prepared =
        resolvePreparedInput(selectedUID, operationID, snapshot.devices, snapshot.systemDefault, lid);
    if (!prepared && lid == AudioInputLidState::closed)
        throw AudioInputPreparationFailure::clamshellNoInput();
    return prepared;
}

std::optional<PreparedAudioInput> AudioDeviceManager::resolvePreparedInput(const QString& selectedUID,
                                                                           const QUuid& operationID) {
    try {
        return prepareInput(selectedUID, operationID);
    } catch (const AudioInputPreparationFailure&) {
        return std::nullopt;
    }
}

std::optional<AudioDeviceManager::AudioInputDeviceIDResolution>
AudioDeviceManager::resolveEffectiveInputDeviceIDResolution(const QString& preferenceUID,
                                                            PulseAudioConnection& connection) {
    const Snapshot snapshot = readSnapshot(connection);
    const auto resolution = resolveEffectiveInputDevice(preferenceUID, snapshot.devices,
                                                        snapshot.systemDefault, currentAudioInputLidState());
    if (!resolution)
        return std::nullopt;
    AudioInputDeviceIDResolution result;
    result.deviceID = resolution->device.id;
    result.deviceName = resolution->device.name;
    if (snapshot.systemDefault) {
        result.systemDefaultID = snapshot.systemDefault->id;
        result.systemDefaultName = snapshot.systemDefault->name;
    }
    if (resolution->avoidedBluetoothDevice) {
        result.avoidedBluetoothDeviceID = resolution->avoidedBluetoothDevice->id;
        result.avoidedBluetoothName = resolution->avoidedBluetoothDevice->name;
    }
    result.reason = resolution->reason;
    return result;
}

std::uint32_t AudioDeviceManager::resolveEffectiveInputDeviceID(const QString& preferenceUID) {
    const auto resolution = resolveEffectiveInputDeviceIDResolution(preferenceUID);
    return resolution ? resolution->deviceID : 0;
}

std::optional<std::uint32_t> AudioDeviceManager::transportTypeFromSource(const PulseSourceInfo& source) {
    const QString bus = source.deviceBus.toLower();
    if (bus == QLatin1String("bluetooth") || source.deviceAPI == QLatin1String("bluez")) {
        const QString profile = source.bluetoothProfile.toLower();
        // LE Audio streams run over the BAP profiles.
        return profile.startsWith(QLatin1String("bap")) || profile.contains(QLatin1String("le"))
                   ? transportBluetoothLE
                   : transportBluetooth;
    }
    if (source.formFactor == QLatin1String("internal") || bus == QLatin1String("pci") ||
        bus == QLatin1String("isa") || bus == QLatin1String("platform"))
        return transportBuiltIn;
    if (bus == QLatin1String("usb"))
        return transportUSB;
    if (!bus.isEmpty())
        return transportVirtual;
    return std::nullopt; // a software source (a remap, a null source): the name decides
}

AudioInputDevice AudioDeviceManager::deviceFromSource(const PulseSourceInfo& source) {
    return AudioInputDevice::make(source.index,
                                  source.description.isEmpty() ? source.name : source.description,
                                  source.name, false, false, false, transportTypeFromSource(source));
}

std::vector<AudioInputDevice>
AudioDeviceManager::enumerateAllInputDeviceSnapshots(PulseAudioConnection& connection) {
    std::vector<AudioInputDevice> devices;
    const auto sources = connection.listSources(readTimeout);
    if (!sources)
        return devices;
    for (const PulseSourceInfo& source : *sources)
        if (isInput(source) && !source.name.isEmpty())
            devices.push_back(deviceFromSource(source));
    return devices;
}

std::optional<AudioInputDevice>
AudioDeviceManager::readSystemDefaultInputDeviceSnapshot(PulseAudioConnection& connection) {
    const auto name = connection.defaultSourceName(readTimeout);
    if (!name || name->isEmpty())
        return std::nullopt;
    const auto sources = connection.listSources(readTimeout);
    if (!sources)
        return std::nullopt;
    for (const PulseSourceInfo& source : *sources)
        if (source.name == *name)
            return source.isMonitor ? std::nullopt : std::optional(deviceFromSource(source));
    return std::nullopt;
}

std::optional<std::uint32_t> AudioDeviceManager::findDeviceID(const QString& uid,
                                                              PulseAudioConnection& connection) {
    for (const auto& device : enumerateAllInputDeviceSnapshots(connection))
        if (device.uid == uid)
            return device.id;
    return std::nullopt;
}

std::optional<std::uint32_t> AudioDeviceManager::findBuiltInInputDeviceID(PulseAudioConnection& connection) {
    for (const auto& device : enumerateAllInputDeviceSnapshots(connection))
        if (device.transportType == transportBuiltIn)
            return device.id;
    return std::nullopt;
}

std::optional<std::uint32_t>
AudioDeviceManager::readSystemDefaultInputDeviceID(PulseAudioConnection& connection) {
    const auto device = readSystemDefaultInputDeviceSnapshot(connection);
    if (!device || device->id == 0)
        return std::nullopt;
    return device->id;
}

std::optional<std::uint32_t> AudioDeviceManager::transportType(std::uint32_t deviceID,
                                                               PulseAudioConnection& connection) {
    const auto sources = connection.listSources(readTimeout);
    if (!sources)
        return std::nullopt;
    for (const PulseSourceInfo& source : *sources)
        if (source.index == deviceID)
            return transportTypeFromSource(source);
    return std::nullopt;
}

bool AudioDeviceManager::isBuiltInInput(const AudioInputDevice& device) {
    return device.hasKnownTransport ? device.isBuiltIn : looksLikeBuiltInByName(device.name, device.uid);
}

bool AudioDeviceManager::isBluetoothInput(const AudioInputDevice& device) {
    return device.hasKnownTransport ? device.isBluetooth : looksLikeBluetoothByName(device.name, device.uid);
}

bool AudioDeviceManager::looksLikeBuiltInByName(const QString& name, const QString& uid) {
    return containsMarker(name, uid, builtInNameMarkers);
}

bool AudioDeviceManager::looksLikeBluetoothByName(const QString& name, const QString& uid) {
    return containsMarker(name, uid, bluetoothNameMarkers);
}

AudioInputTransportClass AudioDeviceManager::transportClass(const AudioInputDevice& device) {
    return transportClassOf(device.transportType);
}

bool AudioDeviceManager::isBluetoothTransport(std::uint32_t transportType) {
    return transportType == transportBluetooth || transportType == transportBluetoothLE;
}

bool AudioDeviceManager::isBuiltInTransport(std::uint32_t transportType) {
    return transportType == transportBuiltIn;
}

} // namespace TessimarCore
