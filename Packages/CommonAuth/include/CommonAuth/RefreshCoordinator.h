#pragma once

#include <CommonKit/Completion.h>

#include <QCoroTask>

#include <exception>
#include <memory>

namespace CommonAuth {

// Keeps concurrent platform refreshes of one process down to one exchange: the first caller performs it,
// later ones wait and are released together, in arrival order, when it completes. Keeps no token and no
// result; released callers read the stored credential themselves. Confined to one event-loop thread.
class RefreshCoordinator {
public:
    enum class Action {
        perform, // this caller does the exchange and must call complete()
        joined,  // another caller did; it has completed
    };

    bool isActive() const { return m_round != nullptr; }

    // Throws the error the performing caller completed with.
    QCoro::Task<Action> requestRefresh();
    // Ends the running refresh: waiters resume normally, or with `error`.
    void complete(std::exception_ptr error = nullptr);
    // Returns when no refresh runs; never throws.
    QCoro::Task<> waitIfActive();

private:
    std::shared_ptr<CommonKit::Completion<bool>> m_round;
};

} // namespace CommonAuth
