#pragma once

#include <CommonKit/CancellationToken.h>
#include <CommonKit/Completion.h>

#include <QCoroTask>

#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

namespace CommonKit {

namespace detail {

template <typename T>
using RaceValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <typename Result, std::size_t Index, typename T>
QCoro::Task<> feedRace(QCoro::Task<T> task, std::shared_ptr<Completion<Result>> completion,
                       CancellationSource loser) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            if (completion->resolve(Result(std::in_place_index<Index>, std::monostate{})))
                loser.cancel();
        } else {
            T value = co_await task;
            if (completion->resolve(Result(std::in_place_index<Index>, std::move(value))))
                loser.cancel();
        }
    } catch (...) {
        if (completion->fail(std::current_exception()))
            loser.cancel();
    }
}

} // namespace detail

// Runs two tasks side by side and returns whichever finishes first: index 0 of the variant for `first`,
// 1 for `second` (a void task yields std::monostate). A task that fails first makes the race fail with
// its exception. The loser's cancellation source is cancelled; the loser keeps running until it notices
// (QCoro cannot stop a coroutine from outside), so it may only touch objects that outlive it.
template <typename A, typename B>
QCoro::Task<std::variant<detail::RaceValue<A>, detail::RaceValue<B>>>
race(QCoro::Task<A> first, QCoro::Task<B> second, CancellationSource cancelFirst,
     CancellationSource cancelSecond) {
    using Result = std::variant<detail::RaceValue<A>, detail::RaceValue<B>>;
    auto completion = std::make_shared<Completion<Result>>();
    // The feeders run detached: a QCoro task whose Task object is dropped runs on and frees itself.
    detail::feedRace<Result, 0>(std::move(first), completion, cancelSecond);
    detail::feedRace<Result, 1>(std::move(second), completion, cancelFirst);
    co_return co_await awaitCompletion(completion);
}

} // namespace CommonKit
