#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/EventLoopResume.h>

#include <QCoroTask>

#include <coroutine>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace CommonKit {

// How a channel ended: its producer finished it, or its consumer let go of it first.
enum class ChannelTermination { finished, cancelled };

// A single-consumer asynchronous stream of values, confined to one event-loop thread. The producer sends
// and finally finishes (optionally with an error); the one consumer awaits next() until it yields nothing.
// With a buffer limit the oldest unread values are dropped first. Destroying the channel finishes it, so
// a consumer that is waiting wakes (on a later turn) with nothing rather than hanging.
//
// A producer that must notice its consumer going away keeps only a Sender and hands the channel itself to
// the consumer: when the consumer calls cancel() or destroys the channel, the termination hook runs with
// `cancelled` and later sends are refused.
template <typename T>
class AsyncChannel {
    struct State;

public:
    using TerminationHook = std::function<void(ChannelTermination)>;

    // The producer's end: sends and finishes without keeping the channel alive.
    class Sender {
    public:
        Sender() = default;
        bool send(T value) const { return m_state && m_state->send(std::move(value)); }
        void finish(std::exception_ptr error = nullptr) const {
            if (m_state)
                m_state->terminate(ChannelTermination::finished, std::move(error));
        }
        bool isFinished() const { return !m_state || m_state->finished; }

    private:
        friend class AsyncChannel;
        explicit Sender(std::shared_ptr<State> state)
            : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };

    explicit AsyncChannel(std::optional<std::size_t> bufferingNewest = std::nullopt)
        : m_state(std::make_shared<State>()) {
        m_state->limit = bufferingNewest;
    }
    AsyncChannel(const AsyncChannel&) = delete;
    AsyncChannel& operator=(const AsyncChannel&) = delete;
    ~AsyncChannel() { m_state->terminate(ChannelTermination::cancelled, nullptr); }

    Sender sender() const { return Sender(m_state); }

    // False when the channel was already finished (the value is dropped).
    bool send(T value) { return m_state->send(std::move(value)); }

    void finish(std::exception_ptr error = nullptr) {
        m_state->terminate(ChannelTermination::finished, std::move(error));
    }

    // The consumer lets go: unread values are dropped, the producer's sends are refused from now on.
    void cancel() {
        m_state->terminate(ChannelTermination::cancelled, nullptr);
        m_state->buffer.clear();
    }

    // Runs once, when the channel ends either way; at once when it has already ended.
    void onTermination(TerminationHook hook) {
        if (m_state->termination) {
            hook(*m_state->termination);
            return;
        }
        m_state->hook = std::move(hook);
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
        std::optional<ChannelTermination> termination;
        TerminationHook hook;
        std::coroutine_handle<> waiter;

        bool send(T value) {
            if (finished)
                return false;
            buffer.push_back(std::move(value));
            if (limit && buffer.size() > *limit) {
                buffer.pop_front();
                ++droppedCount;
            }
            wake();
            return true;
        }

        void terminate(ChannelTermination how, std::exception_ptr failure) {
            if (finished)
                return;
            finished = true;
            termination = how;
            error = std::move(failure);
            wake();
            // The hook may drop the last reference to this state (through its captures); keep it alive.
            if (auto run = std::exchange(hook, nullptr))
                run(how);
        }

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
