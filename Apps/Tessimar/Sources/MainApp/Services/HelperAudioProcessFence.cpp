#include <CommonKit/Sleep.h>
#include <Shared/InterProcess/RunningHelperProcesses.h>

#include <QElapsedTimer>
#include <QSet>

#include <MainApp/Services/HelperAudioProcessFence.h>
#include <csignal>

namespace OrvoKeyboard {

namespace {

quint64 monotonicNanoseconds() {
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return quint64(clock.nsecsElapsed());
}

QCoro::Task<> sleepSwallowingCancellation(std::chrono::milliseconds duration,
                                          CommonKit::CancellationToken token) {
    try {
        co_await CommonKit::sleepFor(duration, token);
    } catch (const CommonKit::CancelledError&) {
    }
}

} // namespace

HelperAudioProcessFence::Timing HelperAudioProcessFence::Timing::quit() {
    return {10'000'000'000ULL, 12'000'000'000ULL, 200'000'000ULL, std::chrono::milliseconds(50), true};
}

HelperAudioProcessFence::Timing HelperAudioProcessFence::Timing::restart() {
    return {750'000'000ULL, 5'000'000'000ULL, 200'000'000ULL, std::chrono::milliseconds(50), false};
}

HelperAudioProcessFence::HelperAudioProcessFence(Timing timing, Enumerate enumerate,
                                                 std::function<bool()> hasPendingLaunches, Now now,
                                                 Sleep sleep)
    : m_timing(timing)
    , m_enumerate(std::move(enumerate))
    , m_hasPendingLaunches(std::move(hasPendingLaunches))
    , m_now(now ? std::move(now) : Now(monotonicNanoseconds))
    , m_sleep(sleep ? std::move(sleep) : Sleep(sleepSwallowingCancellation)) {}

QList<HelperAudioProcessFence::ProcessHandle> HelperAudioProcessFence::activeProcesses() const {
    QList<ProcessHandle> active = m_enumerate();
    active.removeIf([](const ProcessHandle& process) { return process.isTerminated(); });
    return active;
}

QCoro::Task<bool> HelperAudioProcessFence::stopAllAndConfirmQuiescence(CommonKit::CancellationToken token) {
    const quint64 start = m_now();
    QSet<qint32> asked;
    quint64 quietStart = 0;
    bool previousQuiet = false;

    // Every process is asked once; a quiet window long enough may end the fence early.
    while (m_now() < start + m_timing.gracefulTermination) {
        if (token.isCancelled())
            co_return false;
        const quint64 now = m_now();
        const QList<ProcessHandle> active = activeProcesses();
        const bool quiet = m_timing.exitsWhenQuietDuringGrace && active.isEmpty() && !m_hasPendingLaunches();
        if (quiet) {
            if (previousQuiet && now - quietStart >= m_timing.quietWindow)
                co_return true;
            if (!previousQuiet)
                quietStart = now;
        }
        previousQuiet = quiet;
        for (const ProcessHandle& process : active) {
            if (!asked.contains(process.processIdentifier)) {
                asked.insert(process.processIdentifier);
                process.terminate();
            }
        }
        co_await m_sleep(m_timing.poll, token);
    }

    // Survivors are forced at every check; quiet is tracked afresh.
    previousQuiet = false;
    while (m_now() < start + m_timing.hardDeadline) {
        if (token.isCancelled())
            co_return false;
        const quint64 now = m_now();
        const QList<ProcessHandle> active = activeProcesses();
        bool quiet = false;
        if (!active.isEmpty()) {
            for (const ProcessHandle& process : active)
                process.forceTerminate();
        } else if (!m_hasPendingLaunches()) {
            if (previousQuiet && now - quietStart >= m_timing.quietWindow)
                co_return true;
            if (!previousQuiet)
                quietStart = now;
            quiet = true;
        }
        previousQuiet = quiet;
        co_await m_sleep(m_timing.poll, token);
    }
    co_return previousQuiet&& activeProcesses().isEmpty() && !m_hasPendingLaunches() &&
        m_now() - quietStart >= m_timing.quietWindow;
}

QList<HelperAudioProcessFence::ProcessHandle>
HelperAudioProcessFence::runningHelpers(const RunningHelperProcesses& helpers) {
    QList<ProcessHandle> handles;
    for (const std::shared_ptr<OrvoKeyboard::ProcessHandle>& process : helpers.list()) {
        handles.append({qint32(process->pid()), [process] { return process->hasExited(); },
                        [process] { process->signal(SIGTERM); }, [process] { process->signal(SIGKILL); }});
    }
    return handles;
}

} // namespace OrvoKeyboard
