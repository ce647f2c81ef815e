#pragma once

#include <QCoroTask>

#include <exception>

namespace TessimarCore {

// What an awaited operation threw; null when it succeeded.
struct CapturedFailure {
    std::exception_ptr error;
};

// Awaits `task` and hands back what it threw. A coroutine cannot await inside a catch block, so the loops
// look at a failure after the wait.
inline QCoro::Task<CapturedFailure> failureOf(QCoro::Task<> task) {
    CapturedFailure captured;
    try {
        co_await task;
    } catch (...) {
        captured.error = std::current_exception();
    }
    co_return captured;
}

} // namespace TessimarCore
