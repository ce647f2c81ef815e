#pragma once

namespace OrvoKeyboardHelper {

// The outcome of one recovery pass over the outputs left muted.
enum class RecordingOutputRecoveryAttemptResult {
    resolved,       // no obligation is left
    unresolved,     // some outputs are still owed their restoration
    evidenceBlocked // obligations remain that the pass may not act on
};

} // namespace OrvoKeyboardHelper
