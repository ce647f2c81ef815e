#pragma once

#include <CommonKit/EventLoopResume.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace CommonKit {

// A one-shot result that coroutines can await. The first call to `resolve` or `fail` settles it; later
// calls are ignored. Waiters resume on a later turn of the event loop, never inside the settling call.
// Single-threaded: settle and await on one event-loop thread.
template <typename T>
class Completion {
public:
    bool isSettled() const { return m_value.has_value() || m_error; }

    bool resolve(T value) {
        if (isSettled())
            return false;
        m_value.emplace(std::move(value));
        wakeWaiters();
        return true;
    }

    bool fail(std::exception_ptr error) {
        if (isSettled())
            return false;
        m_error = std::move(error);
        wakeWaiters();
        return true;
    }

    // Awaiter that yields the value (copied for each waiter) or rethrows the failure.
    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<Completion> completion)
            : m_completion(std::move(completion)) {}
        bool await_ready() const noexcept { return m_completion->isSettled(); }
        void await_suspend(std::coroutine_handle<> handle) { m_completion->m_waiters.push_back(handle); }
        T await_resume() {
            if (m_completion->m_error)
                std::rethrow_exception(m_completion->m_error);
            if constexpr (std::is_copy_constructible_v<T>)
                return *m_completion->m_value;
            else
                return std::move(*m_completion->m_value); // move-only results have one waiter
        }

    private:
        std::shared_ptr<Completion> m_completion;
    };

private:
    void wakeWaiters() {
        for (auto handle : std::exchange(m_waiters, {}))
            resumeOnNextTurn(handle);
    }

    std::optional<T> m_value;
    std::exception_ptr m_error;
    std::vector<std::coroutine_handle<>> m_waiters;
};

// Awaits a shared completion: `co_await awaitCompletion(completion)`.
template <typename T>
typename Completion<T>::Awaiter awaitCompletion(std::shared_ptr<Completion<T>> completion) {
    return typename Completion<T>::Awaiter(std::move(completion));
}

} // namespace CommonKit
