#pragma once

#include <CommonKit/EventLoopResume.h>

#include <coroutine>
#include <utility>
#include <vector>

namespace OrvoKeyboardHelper {

// Callers suspended until the work they wait for ends: `co_await queue.wait()` puts the caller at the
// back; resumeAll() lets everyone queued so far go, in arrival order, on a later turn of the event loop.
// Each resumed caller looks again at what it waited for. Used on one thread only.
class WaiterQueue {
public:
    class Awaiter {
    public:
        explicit Awaiter(WaiterQueue& queue)
            : m_queue(queue) {}
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { m_queue.m_waiting.push_back(handle); }
        void await_resume() const noexcept {}

    private:
        WaiterQueue& m_queue;
    };

    Awaiter wait() { return Awaiter(*this); }
    void resumeAll() {
        for (std::coroutine_handle<> waiter : std::exchange(m_waiting, {}))
            CommonKit::resumeOnNextTurn(waiter);
    }

private:
    std::vector<std::coroutine_handle<>> m_waiting;
};

} // namespace OrvoKeyboardHelper
