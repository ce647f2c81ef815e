#pragma once

namespace TessimarCore {

// What arming a session's startup-cancellation fence gave: armed (new, or already armed for the same
// launch), a final state already committed, a fence of another launch or already cancelled, or no storage
// (no lock or document, 64 fences, a failed write).
enum class StartupCancellationArmResult { armed, terminalAlreadyCommitted, conflict, storageUnavailable };

} // namespace TessimarCore
