#pragma once

#include <CommonKit/FileLock.h>

#include <QString>

#include <chrono>
#include <optional>

namespace OrvoKeyboardHelper {

// The journal's lock, which both programs honour: CommonKit's exclusive advisory lock on a file beside the
// journal. The journal holds it through each of its calls, and a worker through each stretch in which it
// decides from the journal and then changes an output or the journal, so that the other program's worker
// never acts in between. Re-entrant on one journal, whose calls such a stretch makes; a stretch holds it
// across file calls and single requests to the sound server only, never across a wait for an event or a
// time. On the journal's one calling thread.
//
// The other program may be stopped inside such a stretch (a debugger, a frozen session), so a hold waits
// for it only so long: past the patience it fails, and the worker goes on as it does with a journal it
// cannot read, recovery blocked. Once a wait gave up, the calls that follow within a patience of it do
// not wait again, so a stretch of calls or one dictation start costs one patience, not one per call.
class OutputMuteRecoveryJournalLock {
public:
    // The lock held until this goes.
    class Held {
    public:
        Held(Held&& other) noexcept;
        Held& operator=(Held&&) = delete;
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        ~Held();

    private:
        friend class OutputMuteRecoveryJournalLock;
        explicit Held(OutputMuteRecoveryJournalLock& lock)
            : m_lock(&lock) {}

        OutputMuteRecoveryJournalLock* m_lock;
    };

    inline static const QString fileName = QStringLiteral("output-mute-recovery.lock");
    // Far longer than any stretch holds it (file calls and single server requests), short enough that a
    // dictation start waiting behind a stopped holder still ends soon.
    static constexpr std::chrono::milliseconds patience{1000};

    explicit OutputMuteRecoveryJournalLock(QString directory);
    OutputMuteRecoveryJournalLock(const OutputMuteRecoveryJournalLock&) = delete;
    OutputMuteRecoveryJournalLock& operator=(const OutputMuteRecoveryJournalLock&) = delete;

    // Waits for the other program's hold to end, up to the patience; throws CommonKit::FileLockError
    // when the lock file in the (existing) folder cannot be opened or locked, lockFailed with ETIMEDOUT
    // when the other program held it past the patience.
    Held hold();
    QString path() const { return m_path; }

private:
    void release();

    QString m_path;
    int m_depth = 0;
    std::optional<CommonKit::FileLock> m_file;
    // When a wait last gave up on the other program's hold.
    std::optional<std::chrono::steady_clock::time_point> m_gaveUpAt;
};

} // namespace OrvoKeyboardHelper
