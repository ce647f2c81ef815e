#pragma once

#include <TessimarCore/Services/Audio/AudioInputDevice.h>
#include <TessimarCore/Services/Audio/AudioInputLidState.h>

#include <QString>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace OrvoKeyboard {

// What the microphone row shows, computed afresh from the stored choice, the device list, the system
// default and the lid: the devices offered, an extra disabled entry for a stored device that is not
// connected, and the caption that says which device a recording would use now and why. Pure.
struct MicrophoneSettingsPresentation {
    // The UID the picker shows as chosen ("system_default" for an empty stored UID).
    QString selectedUID;
    std::vector<TessimarCore::AudioInputDevice> devices;
    // The label of the disabled entry that stands for a stored device that is not connected.
    std::optional<QString> missingSelectionName;
    // Localised.
    QString caption;
    // No device can be used; the caption shows in orange.
    bool needsAttention = false;

    // Without a lid state (the row is not monitoring) no resolution is made and the caption is the plain
    // subtitle.
    static MicrophoneSettingsPresentation
    make(const QString& selectedUID, const QString& selectedName,
         const std::vector<TessimarCore::AudioInputDevice>& devices,
         const std::optional<TessimarCore::AudioInputDevice>& systemDefault,
         std::optional<TessimarCore::AudioInputLidState> lidState);
    // The devices offered: no system-default pseudo-entry, no aggregate device.
    static std::vector<TessimarCore::AudioInputDevice>
    selectableDevices(const std::vector<TessimarCore::AudioInputDevice>& devices);
    // For the view: "entries" (the picker's entries in order, each a map of "uid", "name" and "enabled": the
    // system default, the devices offered and the disabled stand-in of a stored device that is not
    // connected), "currentIndex", "caption" and "needsAttention".
    QVariantMap toVariantMap() const;

    // The name stored with a chosen UID: the first real device of the full list with that UID; empty for
    // none (the system default).
    static QString nameOfChoice(const QString& uid,
                                const std::vector<TessimarCore::AudioInputDevice>& devices);
};

} // namespace OrvoKeyboard
