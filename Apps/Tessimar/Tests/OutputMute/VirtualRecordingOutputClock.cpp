#include "VirtualRecordingOutputClock.h"

#include <QCoreApplication>

#include <algorithm>

namespace OrvoKeyboardHelper {

QCoro::Task<> VirtualRecordingOutputClock::sleepUntil(Instant deadline, CommonKit::CancellationToken token) {
    token.throwIfCancelled();
    if (deadline <= m_now)
        co_return;
    auto wake = std::make_shared<CommonKit::Completion<bool>>();
    m_sleepers.push_back({deadline, wake});
    const CommonKit::CancellationRegistration registration = token.onCancel([wake] { wake->resolve(false); });
    if (!co_await CommonKit::awaitCompletion(wake))
        throw CommonKit::CancelledError();
}

void VirtualRecordingOutputClock::settle() {
    for (int pass = 0; pass < 64; ++pass)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool VirtualRecordingOutputClock::hasSleepers() const {
    return std::any_of(m_sleepers.begin(), m_sleepers.end(),
                       [](const Sleeper& sleeper) { return !sleeper.wake->isSettled(); });
}

bool VirtualRecordingOutputClock::wakeNext(Instant limit) {
    std::erase_if(m_sleepers, [](const Sleeper& sleeper) { return sleeper.wake->isSettled(); });
    if (m_sleepers.empty())
        return false;
    // Stable: sleepers of one instant wake in the order they began.
    const auto next =
        std::min_element(m_sleepers.begin(), m_sleepers.end(),
                         [](const Sleeper& a, const Sleeper& b) { return a.deadline < b.deadline; });
    if (next->deadline > limit)
        return false;
    m_now = std::max(m_now, next->deadline);
    const std::shared_ptr<CommonKit::Completion<bool>> wake = next->wake;
    m_sleepers.erase(next);
    wake->resolve(true);
    settle();
    return true;
}

void VirtualRecordingOutputClock::advanceTo(Instant instant) {
    settle();
    while (wakeNext(instant)) {
    }
    m_now = std::max(m_now, instant);
    settle();
}

bool VirtualRecordingOutputClock::runUntil(const std::function<bool()>& done, Instant limit) {
    settle();
    while (!done()) {
        if (!wakeNext(limit))
            return done();
    }
    return true;
}

} // namespace OrvoKeyboardHelper
