#include <CommonKit/TaskLauncher.h>
#include <TessimarCore/Services/Transcription/ContinuousSleep.h>

#include <QPointer>

#include <Statistics/LifetimeStatsRecovery.h>
#include <optional>

namespace OrvoKeyboardHelper {

struct LifetimeStatsRecovery::State {
    QPointer<QObject> context;
    std::vector<std::chrono::milliseconds> delays;
    Attempt attempt;
    Sleep sleep;
    std::optional<CommonKit::TaskHandle> task;
    bool followUpRequested = false;
    bool blockedByTextInsertion = false;
    bool pendingAfterTextInsertion = false;
    // Cleared when the owner goes; a run still waiting then ends without another attempt.
    bool alive = true;
};

LifetimeStatsRecovery::LifetimeStatsRecovery(QObject* context, std::vector<std::chrono::milliseconds> delays,
                                             Attempt attempt, Sleep sleep)
    : m_state(std::make_shared<State>()) {
    m_state->context = context;
    m_state->delays = std::move(delays);
    m_state->attempt = std::move(attempt);
    m_state->sleep = sleep ? std::move(sleep) : Sleep(TessimarCore::continuousSleep);
}

LifetimeStatsRecovery::~LifetimeStatsRecovery() {
    m_state->alive = false;
    m_state->attempt = {};
    if (m_state->task)
        m_state->task->cancel();
}

void LifetimeStatsRecovery::schedule() {
    if (deferUntilTextInsertionEnds())
        return;
    if (m_state->task) {
        m_state->followUpRequested = true;
        return;
    }
    start(m_state);
}

bool LifetimeStatsRecovery::isRunning() const {
    return m_state->task.has_value();
}

void LifetimeStatsRecovery::blockForTextInsertion() {
    m_state->blockedByTextInsertion = true;
}

bool LifetimeStatsRecovery::isBlockedByTextInsertion() const {
    return m_state->blockedByTextInsertion;
}

bool LifetimeStatsRecovery::deferUntilTextInsertionEnds() {
    if (!m_state->blockedByTextInsertion)
        return false;
    m_state->pendingAfterTextInsertion = true;
    return true;
}

bool LifetimeStatsRecovery::isPendingAfterTextInsertion() const {
    return m_state->pendingAfterTextInsertion;
}

void LifetimeStatsRecovery::foldAfterTextInsertion() {
    m_state->pendingAfterTextInsertion = true;
}

bool LifetimeStatsRecovery::textInsertionDidEnd() {
    m_state->blockedByTextInsertion = false;
    return std::exchange(m_state->pendingAfterTextInsertion, false);
}

void LifetimeStatsRecovery::start(const std::shared_ptr<State>& state) {
    state->task = CommonKit::launch(
        state->context, [state](CommonKit::CancellationToken token) { return run(state, std::move(token)); });
}

QCoro::Task<> LifetimeStatsRecovery::run(std::shared_ptr<State> state, CommonKit::CancellationToken token) {
    for (std::size_t attempt = 0;; ++attempt) {
        if (token.isCancelled() || !state->alive)
            break;
        if (state->blockedByTextInsertion) {
            state->pendingAfterTextInsertion = true;
            break;
        }
        if (attempt > 0) {
            try {
                co_await state->sleep(state->delays.at(attempt - 1), token);
            } catch (const CommonKit::CancelledError&) {
                break;
            }
            if (token.isCancelled() || !state->alive)
                break;
            if (state->blockedByTextInsertion) {
                state->pendingAfterTextInsertion = true;
                break;
            }
        }
        if (state->attempt() == AttemptOutcome::finished || attempt == state->delays.size())
            break;
    }
    state->task.reset();
    if (state->alive && std::exchange(state->followUpRequested, false))
        start(state);
}

} // namespace OrvoKeyboardHelper
