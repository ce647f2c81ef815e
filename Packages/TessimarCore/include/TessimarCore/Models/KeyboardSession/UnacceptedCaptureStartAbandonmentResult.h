#pragma once

namespace TessimarCore {

// What giving up a resident capture start that was never accepted gave. Only `abandoned` changed
// anything (and posts the startup-cancellation notification).
enum class UnacceptedCaptureStartAbandonmentResult {
    abandoned,
    alreadyAccepted,
    terminalAlreadyCommitted,
    staleOwnership,
    unavailable
};

} // namespace TessimarCore
