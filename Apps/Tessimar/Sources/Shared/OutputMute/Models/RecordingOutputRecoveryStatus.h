#pragma once

#include <QString>

namespace OrvoKeyboardHelper {

// What the status popover offers about outputs an earlier recording left muted.
enum class RecordingOutputRecoveryStatus { none, recoverable, blockedEvidence, capacityBlocked };

// The status as the logs name it.
QString logName(RecordingOutputRecoveryStatus status);

} // namespace OrvoKeyboardHelper
