#pragma once

namespace OrvoKeyboardHelper {

// What the status popover offers about outputs an earlier recording left muted.
enum class RecordingOutputRecoveryStatus { none, recoverable, blockedEvidence, capacityBlocked };

} // namespace OrvoKeyboardHelper
