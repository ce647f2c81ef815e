#include <CommonAuth/RefreshCoordinator.h>

#include <utility>

namespace CommonAuth {

QCoro::Task<RefreshCoordinator::Action> RefreshCoordinator::requestRefresh() {
    if (!m_round) {
        m_round = std::make_shared<CommonKit::Completion<bool>>();
        co_return Action::perform;
    }
    const auto round = m_round;
    co_await CommonKit::awaitCompletion(round);
    co_return Action::joined;
}

void RefreshCoordinator::complete(std::exception_ptr error) {
    const auto round = std::exchange(m_round, nullptr);
    if (!round)
        return;
    if (error)
        round->fail(std::move(error));
    else
        round->resolve(true);
}

QCoro::Task<> RefreshCoordinator::waitIfActive() {
    if (!m_round)
        co_return;
    const auto round = m_round;
    try {
        co_await CommonKit::awaitCompletion(round);
    } catch (...) {
    }
}

} // namespace CommonAuth
