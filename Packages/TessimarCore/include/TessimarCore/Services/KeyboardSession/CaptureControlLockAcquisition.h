#pragma once

namespace TessimarCore {

// How a store operation takes a store lock: waiting until it is free, or only if it is free at once (a
// busy lock then gives the operation's not-obtained result without waiting).
enum class CaptureControlLockAcquisition { blocking, nonBlocking };

} // namespace TessimarCore
