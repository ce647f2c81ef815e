#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace TestSupport {

namespace detail {

// Shared with the coroutine that settles it, so a task given up on may still end after await() returned.
template <typename T>
struct AwaitState {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool done = false;
    QEventLoop* loop = nullptr;
};

template <typename T>
QCoro::Task<> settle(QCoro::Task<T> task, std::shared_ptr<AwaitState<T>> state) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            state->value.emplace(true);
        } else {
            state->value.emplace(co_await task);
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (state->loop)
        state->loop->quit();
}
} // namespace detail

// Runs the event loop until `task` finishes and returns its value or rethrows its exception (QCoro's own
// waitFor hangs on an exception). A task still running after `limit` throws std::runtime_error.
template <typename T>
T await(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto state = std::make_shared<detail::AwaitState<T>>();
    auto runner = detail::settle(std::move(task), state);
    if (!state->done) {
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(limit);
        state->loop = &loop;
        loop.exec();
        state->loop = nullptr;
    }
    if (!state->done)
        throw std::runtime_error("the awaited task did not finish in time");
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*state->value);
}

// Runs `task` to its end as await() does; the `Error` it threw, or nothing when it finished. Any other
// exception passes on.
template <typename Error, typename T>
std::optional<Error> awaitError(QCoro::Task<T> task,
                                std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    try {
        await(std::move(task), limit);
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

} // namespace TestSupport
