#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/EventLoopResume.h>

#include <QCoroTask>

#include <coroutine>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

namespace CommonKit {

// A single-consumer asynchronous stream of values, confined to one event-loop thread. The producer sends
// and finally finishes (optionally with an error); the one consumer awaits next() until it yields nothing.
// With a buffer limit the oldest unread values are dropped first. Destroying the channel finishes it, so
// a consumer that is waiting wakes (on a later turn) with nothing rather than hanging.
template <typename T>
class AsyncChannel {
public:
    explicit AsyncChannel(std::optional<std::size_t> bufferingNewest = std::nullopt)
        : m_state(std::make_shared<State>()) {
        m_state->limit = bufferingNewest;
    }
    AsyncChannel(const AsyncChannel&) = delete;
    AsyncChannel& operator=(const AsyncChannel&) = delete;
    ~AsyncChannel() { finish(); }

    // False when the channel was already finished (the value is dropped).
    bool send(T value) {
        if (m_state->finished)
            return false;
        m_state->buffer.push_back(std::move(value));
        if (m_state->limit && m_state->buffer.size() > *m_state->limit) {
            m_state->buffer.pop_front();
            ++m_state->droppedCount;
        }
        m_state->wake();
        return true;
    }

    void finish(std::exception_ptr error = nullptr) {
        if (m_state->finished)
            return;
        m_state->finished = true;
        m_state->error = std::move(error);
        m_state->wake();
    }

    bool isFinished() const { return m_state->finished; }
    std::size_t droppedCount() const { return m_state->droppedCount; }
    std::size_t bufferedCount() const { return m_state->buffer.size(); }

    // The next value; nothing once the channel finished and is drained; rethrows a finishing error after
    // the buffered values. Throws CancelledError when `token` is cancelled while waiting.
    QCoro::Task<std::optional<T>> next(CancellationToken token = {}) {
        auto state = m_state;
        while (state->buffer.empty() && !state->finished) {
            token.throwIfCancelled();
            const CancellationRegistration registration = token.onCancel([state] { state->wake(); });
            co_await WaitForChange(state);
        }
        if (!state->buffer.empty()) {
            T value = std::move(state->buffer.front());
            state->buffer.pop_front();
            co_return std::optional<T>(std::move(value));
        }
        if (state->error)
            std::rethrow_exception(std::exchange(state->error, nullptr));
        co_return std::nullopt;
    }

private:
    struct State {
        std::deque<T> buffer;
        std::optional<std::size_t> limit;
        std::size_t droppedCount = 0;
        bool finished = false;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;

        void wake() {
            if (auto handle = std::exchange(waiter, nullptr))
                resumeOnNextTurn(handle);
        }
    };

    class WaitForChange {
    public:
        explicit WaitForChange(std::shared_ptr<State> state)
            : m_state(std::move(state)) {}
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { m_state->waiter = handle; }
        void await_resume() const noexcept {}

    private:
        std::shared_ptr<State> m_state;
    };

    std::shared_ptr<State> m_state;
};

} // namespace CommonKit
