#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

namespace CommonKit {

// Blocking work that may wait long (the keyring, with its unlock prompt; a file lock the other program
// holds) runs on threads of its own, so that it never occupies the pool that CPU-heavy work uses.
QThreadPool& blockingWorkPool();

// Runs `work` on a thread of `pool` and resumes the caller on its own thread with the result; an
// exception thrown by `work` is rethrown to the caller. `work` must not touch objects of the caller's
// thread.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> onWorkerThread(QThreadPool& pool, Work work) {
    using Result = std::invoke_result_t<Work>;
    using Value = std::conditional_t<std::is_void_v<Result>, std::monostate, Result>;
    using Outcome = std::variant<Value, std::exception_ptr>;
    const Outcome outcome = co_await QtConcurrent::run(&pool, [work = std::move(work)]() -> Outcome {
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
                return Value{};
            } else {
                return work();
            }
        } catch (...) {
            return std::current_exception();
        }
    });
    if (const auto* failure = std::get_if<std::exception_ptr>(&outcome))
        std::rethrow_exception(*failure);
    if constexpr (!std::is_void_v<Result>)
        co_return std::get<Value>(outcome);
}

// The same on the blocking-work pool.
template <typename Work>
QCoro::Task<std::invoke_result_t<Work>> onWorkerThread(Work work) {
    co_return co_await onWorkerThread(blockingWorkPool(), std::move(work));
}

} // namespace CommonKit
