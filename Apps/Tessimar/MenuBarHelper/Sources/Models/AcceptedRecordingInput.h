#pragma once

#include <CommonKit/StorageFault.h>
#include <Shared/OutputMute/Models/RecordingBluetoothOutputContext.h>
#include <Shared/OutputMute/Models/RecordingContextFingerprint.h>
#include <TessimarCore/Services/Audio/AudioInputResolutionReason.h>
#include <TessimarCore/Services/Audio/AudioInputSelectionPreferenceKind.h>

#include <QString>
#include <QUuid>

#include <Models/RecordingContextNoticeDeviceKind.h>
#include <optional>

namespace OrvoKeyboardHelper {

// The input accepted for one recording operation.
struct AcceptedRecordingInput {
    QUuid operationID;
    quint64 preparationGeneration = 0;
    std::optional<QString> displayName;
    std::optional<QString> selectedDisplayName;
    RecordingContextNoticeDeviceKind kind = RecordingContextNoticeDeviceKind::unknown;
    TessimarCore::AudioInputSelectionPreferenceKind selection{};
    TessimarCore::AudioInputResolutionReason reason{};
    std::optional<RecordingContextFingerprint> selectedDeviceFingerprint;
    RecordingContextFingerprint effectiveDeviceFingerprint;
    RecordingBluetoothOutputContext bluetoothOutput;
    // The output other audio keeps playing on although the user asked for it to be paused: nothing could
    // mute it.
    std::optional<RecordingContextFingerprint> unpausedOutput;
    // Other audio keeps playing although the user asked for it to be paused: the disk that holds the
    // dictations takes no more writes.
    std::optional<CommonKit::StorageFault> unwritableDisk;

    friend bool operator==(const AcceptedRecordingInput&, const AcceptedRecordingInput&) = default;
};

} // namespace OrvoKeyboardHelper
