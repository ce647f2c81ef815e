#pragma once

#include <CommonKit/CancellationToken.h>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace OrvoKeyboardHelper {

// The session's background fold of pending lifetime statistics. One run at a time: requests during a run
// collapse into one follow-up run after it. A run makes its first attempt at once and, while attempts fail,
// one more after each pause. While a text insertion is under way nothing folds (the fold takes the
// statistics lock and the session's store): requests are remembered, to be scheduled once when it ends.
class LifetimeStatsRecovery {
public:
    enum class AttemptOutcome {
        // Folded, or nothing left to fold: the run ends.
        finished,
        // The next attempt follows after the next pause, if any is left.
        failed
    };
    using Attempt = std::function<AttemptOutcome()>;
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;

    // Runs start on `context`'s event loop and never once it is gone. `sleep` waits out the pauses; the
    // default sleeps on the clock that keeps counting while the computer is suspended.
    LifetimeStatsRecovery(QObject* context, std::vector<std::chrono::milliseconds> delays, Attempt attempt,
                          Sleep sleep = {});
    // Cancels a running run; its attempt is never called again.
    ~LifetimeStatsRecovery();
    LifetimeStatsRecovery(const LifetimeStatsRecovery&) = delete;
    LifetimeStatsRecovery& operator=(const LifetimeStatsRecovery&) = delete;

    // Starts a run, or asks for a follow-up while one runs, or only remembers the request while a text
    // insertion is under way.
    void schedule();
    bool isRunning() const;

    // Raised just before the final text is inserted.
    void blockForTextInsertion();
    bool isBlockedByTextInsertion() const;
    // True while a text insertion is under way, and then remembers that a fold is wanted at its end.
    bool deferUntilTextInsertionEnds();
    // Remembers that a fold is wanted when the current text insertion ends.
    void foldAfterTextInsertion();
    bool isPendingAfterTextInsertion() const;
    // Lowers the block; true when a fold was wanted meanwhile, which the caller then schedules.
    [[nodiscard]] bool textInsertionDidEnd();

private:
    struct State;
    static void start(const std::shared_ptr<State>& state);
    static QCoro::Task<> run(std::shared_ptr<State> state, CommonKit::CancellationToken token);

    std::shared_ptr<State> m_state;
};

} // namespace OrvoKeyboardHelper
