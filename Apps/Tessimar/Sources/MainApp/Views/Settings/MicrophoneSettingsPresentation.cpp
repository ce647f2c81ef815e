#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/Audio/AudioDeviceManager.h>

#include <MainApp/Views/Settings/MicrophoneSettingsPresentation.h>
#include <algorithm>

namespace OrvoKeyboard {

using TessimarCore::AudioInputDevice;
using TessimarCore::AudioInputLidState;
using TessimarCore::AudioInputResolutionReason;
using TessimarCore::LocalizedStrings;

namespace {

// The other platform's own aggregate devices; nothing here is named so, but a stored one stays hidden.
const QString aggregatePrefix = QStringLiteral("CADefaultDeviceAggregate-");

QString captionKey(AudioInputResolutionReason reason) {
    switch (reason) {
    case AudioInputResolutionReason::explicitDevice:
        return QStringLiteral("settings.inputDevice.subtitle");
    case AudioInputResolutionReason::systemDefaultUsable:
    case AudioInputResolutionReason::bluetoothSystemDefaultWithoutBuiltInFallback:
        return QStringLiteral("settings.inputDevice.uses %@");
    case AudioInputResolutionReason::avoidedBluetoothSystemDefault:
        return QStringLiteral("settings.inputDevice.bluetoothPlayback %@");
    case AudioInputResolutionReason::explicitDeviceMissing:
        return QStringLiteral("settings.inputDevice.missing %@");
    case AudioInputResolutionReason::clamshellFallback:
        return QStringLiteral("settings.inputDevice.closed %@");
    case AudioInputResolutionReason::explicitDeviceMissingClamshellFallback:
        break;
    }
    return QStringLiteral("settings.inputDevice.missingClosed %@");
}

QVariantMap entry(const QString& uid, const QString& name, bool enabled) {
    return {
        {QStringLiteral("uid"), uid}, {QStringLiteral("name"), name}, {QStringLiteral("enabled"), enabled}};
}

} // namespace

std::vector<AudioInputDevice>
MicrophoneSettingsPresentation::selectableDevices(const std::vector<AudioInputDevice>& devices) {
    std::vector<AudioInputDevice> offered;
    std::copy_if(devices.begin(), devices.end(), std::back_inserter(offered),
                 [](const AudioInputDevice& device) {
                     return device.id != 0 && !device.name.startsWith(aggregatePrefix);
                 });
    return offered;
}

QString MicrophoneSettingsPresentation::nameOfChoice(const QString& uid,
                                                     const std::vector<AudioInputDevice>& devices) {
    const auto found = std::find_if(devices.begin(), devices.end(), [&](const AudioInputDevice& device) {
        return device.id != 0 && device.uid == uid;
    });
    return found == devices.end() ? QString() : found->name;
}

MicrophoneSettingsPresentation MicrophoneSettingsPresentation::make(
    const QString& selectedUID, const QString& selectedName, const std::vector<AudioInputDevice>& devices,
    const std::optional<AudioInputDevice>& systemDefault, std::optional<AudioInputLidState> lidState) {
    MicrophoneSettingsPresentation presentation;
    presentation.selectedUID = selectedUID.isEmpty() ? AudioInputDevice::systemDefaultUID : selectedUID;
    presentation.devices = selectableDevices(devices);
    const QString& uid = presentation.selectedUID;
    const bool offered = std::any_of(presentation.devices.begin(), presentation.devices.end(),
                                     [&](const AudioInputDevice& device) { return device.uid == uid; });
    if (uid != AudioInputDevice::systemDefaultUID && !offered)
        presentation.missingSelectionName =
            selectedName.isEmpty()
                ? LocalizedStrings::localized(QStringLiteral("settings.inputDevice.unavailableSelection"))
                : selectedName;

    if (!lidState) {
        presentation.caption = LocalizedStrings::localized(QStringLiteral("settings.inputDevice.subtitle"));
        return presentation;
    }
    const auto resolution = TessimarCore::AudioDeviceManager::resolveEffectiveInputDevice(
        uid, presentation.devices, systemDefault, *lidState);
    if (!resolution) {
        presentation.caption = LocalizedStrings::localized(*lidState == AudioInputLidState::closed
                                                               ? QStringLiteral("error.clamshellNoAudioInput")
                                                               : QStringLiteral("error.noAudioInput"));
        presentation.needsAttention = true;
        return presentation;
    }
    const QString key = captionKey(resolution->reason);
    presentation.caption = key.endsWith(QLatin1String(" %@"))
                               ? LocalizedStrings::localized(key, {resolution->device.name})
                               : LocalizedStrings::localized(key);
    return presentation;
}

QVariantMap MicrophoneSettingsPresentation::toVariantMap() const {
    QVariantList entries{
        entry(AudioInputDevice::systemDefaultUID,
              LocalizedStrings::localized(QStringLiteral("settings.inputDevice.systemDefault")), true)};
    int currentIndex = 0;
    for (const AudioInputDevice& device : devices) {
        if (device.uid == selectedUID && currentIndex == 0 &&
            selectedUID != AudioInputDevice::systemDefaultUID)
            currentIndex = int(entries.size());
        entries.append(entry(device.uid, device.name, true));
    }
    if (missingSelectionName) {
        currentIndex = int(entries.size());
        entries.append(entry(selectedUID, *missingSelectionName, false));
    }
    return {{QStringLiteral("entries"), entries},
            {QStringLiteral("currentIndex"), currentIndex},
            {QStringLiteral("caption"), caption},
            {QStringLiteral("needsAttention"), needsAttention}};
}

} // namespace OrvoKeyboard
