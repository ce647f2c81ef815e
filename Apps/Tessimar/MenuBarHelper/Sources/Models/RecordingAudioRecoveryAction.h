#pragma once

namespace OrvoKeyboardHelper {

// The audio recovery the popover offers.
enum class RecordingAudioRecoveryAction {
    restoreSystemAudio,
    reviewRecoveryEvidence,
    reviewRecoveryCapacity,
    restartOrvoAudio
};

} // namespace OrvoKeyboardHelper
