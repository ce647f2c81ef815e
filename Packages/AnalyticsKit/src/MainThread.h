#pragma once

#include <functional>

namespace AnalyticsKit::detail {

// Queues `work` on the main thread's event loop, to run on a later turn even when called from the main
// thread. Without an application object there is no main loop and the work is dropped.
void postToMainThread(std::function<void()> work);

} // namespace AnalyticsKit::detail
