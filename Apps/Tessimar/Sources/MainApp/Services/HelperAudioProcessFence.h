#pragma once

#include <CommonKit/CancellationToken.h>

#include <QCoroTask>
#include <QList>

#include <chrono>
#include <functional>

namespace OrvoKeyboard {
class RunningHelperProcesses;
}

namespace OrvoKeyboard {

// Stops every helper process and confirms that none is left: asks each one once to quit during a grace
// period, forces the survivors at every check after it, and answers true only once no helper process and
// no helper launch in flight was seen for a whole quiet window, before a hard deadline. The quit of the
// main program uses it with a long grace period (a helper restores its recording state before it ends),
// the helper restart with a short one. The waits are suspensions; main thread only.
class HelperAudioProcessFence {
public:
    struct Timing {
        // Each counted from the start of the fence, in nanoseconds.
        quint64 gracefulTermination = 0;
        quint64 hardDeadline = 0;
        // How long the absence must hold without a break.
        quint64 quietWindow = 0;
        std::chrono::milliseconds poll{50};
        // Whether a long enough absence may end the fence already during the grace period.
        bool exitsWhenQuietDuringGrace = false;

        // 10 s of grace, 12 s in all, ending as soon as quiet is confirmed.
        static Timing quit();
        // 0.75 s of grace that always runs out, 5 s in all.
        static Timing restart();
    };

    // One helper process. `terminate` asks it to quit (it may take its time), `forceTerminate` kills it;
    // both only send, and `isTerminated` tells their effect at a later check.
    struct ProcessHandle {
        qint32 processIdentifier = 0;
        std::function<bool()> isTerminated;
        std::function<void()> terminate;
        std::function<void()> forceTerminate;
    };

    using Enumerate = std::function<QList<ProcessHandle>()>;
    // A monotonic clock in nanoseconds.
    using Now = std::function<quint64()>;
    // Waits for the duration; a cancelled token ends the wait early without an error.
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds, CommonKit::CancellationToken)>;

    // `now` defaults to the monotonic clock and `sleep` to CommonKit::sleepFor with its cancellation
    // swallowed.
    HelperAudioProcessFence(Timing timing, Enumerate enumerate, std::function<bool()> hasPendingLaunches,
                            Now now = {}, Sleep sleep = {});

    // True when quiet was confirmed; false when the hard deadline passed first or `token` was cancelled
    // (seen at the next check).
    QCoro::Task<bool> stopAllAndConfirmQuiescence(CommonKit::CancellationToken token = {});

    // The helper processes that run now, for `enumerate`: terminate is SIGTERM, force SIGKILL.
    static QList<ProcessHandle> runningHelpers(const RunningHelperProcesses& helpers);

    const Timing& timing() const { return m_timing; }

private:
    QList<ProcessHandle> activeProcesses() const;

    Timing m_timing;
    Enumerate m_enumerate;
    std::function<bool()> m_hasPendingLaunches;
    Now m_now;
    Sleep m_sleep;
};

} // namespace OrvoKeyboard
