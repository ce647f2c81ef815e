#pragma once

#include <chrono>

namespace CommonKit {

// How long the end of a program waits for the work still running on its worker pools.
inline constexpr std::chrono::milliseconds programEndWorkLimit{3000};

// Where a program's main goes once its event loop ended and its objects are gone, while the application
// object still exists: waits up to `limit` for the work still running on the blocking-work pool and on
// Qt's global pool (a keyring read or a store call started before the end was asked for), and returns
// `status` for main to return once they are done. Work that outlived main would run on while the static
// objects (the log among them) are destroyed. When the pools do not finish in time the program logs so,
// flushes its log and standard streams and ends at once with `status`, without destroying its statics.
int finishProgram(int status, std::chrono::milliseconds limit = programEndWorkLimit);

} // namespace CommonKit
