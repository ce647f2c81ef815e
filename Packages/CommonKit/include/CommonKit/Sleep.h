#pragma once

#include <CommonKit/CancellationToken.h>

#include <QCoroTask>

#include <chrono>

namespace CommonKit {

// Waits for `duration` on the calling thread's event loop. Throws CancelledError as soon as `token` is
// cancelled (cancel from the same thread). QTimer precision: it may fire a few percent early.
QCoro::Task<> sleepFor(std::chrono::milliseconds duration, CancellationToken token = {});

} // namespace CommonKit
