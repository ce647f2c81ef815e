#pragma once

#include <Shared/OutputMute/Models/RecordingContextFingerprint.h>

#include <optional>

namespace OrvoKeyboardHelper {

// Whether the output a recording starts with is a Bluetooth device (and which one), for the notices that
// explain a changed audio route.
struct RecordingBluetoothOutputContext {
    enum class Kind { present, absent, unknown };

    Kind kind = Kind::unknown;
    // Set exactly when `kind` is present.
    std::optional<RecordingContextFingerprint> output;

    static RecordingBluetoothOutputContext present(RecordingContextFingerprint fingerprint) {
        return {Kind::present, std::move(fingerprint)};
    }
    static RecordingBluetoothOutputContext absent() { return {Kind::absent, std::nullopt}; }
    static RecordingBluetoothOutputContext unknown() { return {Kind::unknown, std::nullopt}; }

    friend bool operator==(const RecordingBluetoothOutputContext&,
                           const RecordingBluetoothOutputContext&) = default;
};

} // namespace OrvoKeyboardHelper
