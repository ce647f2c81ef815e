#pragma once

namespace TessimarCore {

// What cancelling a capture start during start-up gave. `written` and `alreadyCancelled` post the
// startup-cancellation notification.
enum class StartupCancellationCommitResult {
    written,
    alreadyCancelled,
    terminalAlreadyCommitted,
    notArmed,
    conflict,
    storageUnavailable
};

} // namespace TessimarCore
