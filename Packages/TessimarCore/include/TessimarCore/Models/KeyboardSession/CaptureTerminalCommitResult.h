#pragma once

namespace TessimarCore {

// What committing a capture session's final state gave. `retryableStorageFailure` may be tried again; it is
// also the answer, with nothing stored, for a state that is not final.
enum class CaptureTerminalCommitResult { committed, alreadyCommitted, cancelled, retryableStorageFailure };

} // namespace TessimarCore
