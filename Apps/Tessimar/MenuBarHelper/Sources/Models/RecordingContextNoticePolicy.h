#pragma once

#include <TessimarCore/Services/Audio/AudioInputResolutionReason.h>
#include <TessimarCore/Services/Audio/AudioInputSelectionPreferenceKind.h>

#include <Models/RecordingContextFingerprint.h>
#include <Models/RecordingContextNoticeDeviceKind.h>
#include <optional>

namespace OrvoKeyboardHelper {

// What the microphone notices remember between recordings, so that an unchanged input is not announced
// again. A new policy remembers nothing.
struct RecordingContextNoticePolicy {
    // Bluetooth in play (with the output's fingerprint when known), or not.
    struct BluetoothContextKey {
        bool present = false;
        std::optional<RecordingContextFingerprint> fingerprint;
        friend bool operator==(const BluetoothContextKey&, const BluetoothContextKey&) = default;
    };
    struct ContextKey {
        TessimarCore::AudioInputSelectionPreferenceKind selection{};
        std::optional<RecordingContextFingerprint> selectedDeviceFingerprint;
        RecordingContextNoticeDeviceKind effectiveKind = RecordingContextNoticeDeviceKind::unknown;
        RecordingContextFingerprint effectiveDeviceFingerprint;
        TessimarCore::AudioInputResolutionReason reason{};
        BluetoothContextKey bluetoothContext;
        friend bool operator==(const ContextKey&, const ContextKey&) = default;
    };

    std::optional<ContextKey> lastContext;
    std::optional<BluetoothContextKey> lastKnownBluetoothOutput;
};

} // namespace OrvoKeyboardHelper
