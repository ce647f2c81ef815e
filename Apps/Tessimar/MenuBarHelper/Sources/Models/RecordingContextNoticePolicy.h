#pragma once

#include <Shared/OutputMute/Models/RecordingContextFingerprint.h>
#include <TessimarCore/Services/Audio/AudioInputResolutionReason.h>
#include <TessimarCore/Services/Audio/AudioInputSelectionPreferenceKind.h>

#include <QList>

#include <Models/AcceptedRecordingInput.h>
#include <Models/RecordingContextNotice.h>
#include <Models/RecordingContextNoticeDeviceKind.h>
#include <optional>

namespace OrvoKeyboardHelper {

// Decides whether the microphone of a recording deserves a notice: a noteworthy input (Bluetooth in play,
// an explicit choice, a closed lid) on the first recording of the run, and afterwards any change of the
// recording context. It remembers the previous context so that the same one twice in a row is never
// announced; a new policy remembers nothing. Before any of that, the first recording on each output that
// other audio could not be paused on says so, and the microphone's notice waits for the next recording.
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
    // The outputs whose unpaused audio was announced.
    QList<RecordingContextFingerprint> announcedUnpausedOutputs;

    // Remembers the input's context and answers the notice to show, if any.
    std::optional<RecordingContextNotice> consume(const AcceptedRecordingInput& input);

private:
    static RecordingContextNotice makeNotice(const AcceptedRecordingInput& input);
    static QString genericText(RecordingContextNoticeDeviceKind kind);
};

} // namespace OrvoKeyboardHelper
