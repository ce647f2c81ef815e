#pragma once

#include <coroutine>
#include <functional>

namespace CommonKit {

// Queues `work` on the event loop of the calling thread (the main thread when this thread has none),
// so that it runs on a later turn and never inside the caller's stack.
void postToCurrentEventLoop(std::function<void()> work);

// Resumes a suspended coroutine on a later turn of the calling thread's event loop.
void resumeOnNextTurn(std::coroutine_handle<> handle);

} // namespace CommonKit
