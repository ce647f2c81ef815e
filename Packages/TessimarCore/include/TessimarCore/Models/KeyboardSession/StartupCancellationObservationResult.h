#pragma once

namespace TessimarCore {

// What a lock-free look at a session's startup fence found: cancelled, not cancelled, or no readable
// outcome file.
enum class StartupCancellationObservationResult { committed, notCommitted, unavailable };

} // namespace TessimarCore
