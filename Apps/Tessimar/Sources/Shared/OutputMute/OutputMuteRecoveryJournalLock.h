#pragma once

#include <CommonKit/FileLock.h>

#include <QString>

#include <optional>

namespace OrvoKeyboardHelper {

// The journal's lock, which both programs honour: CommonKit's exclusive advisory lock on a file beside the
// journal. The journal holds it through each of its calls, and a worker through each stretch in which it
// decides from the journal and then changes an output or the journal, so that the other program's worker
// never acts in between. Re-entrant on one journal, whose calls such a stretch makes; a stretch holds it
// across file calls and single requests to the sound server only, never across a wait for an event or a
// time. On the journal's one calling thread.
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

    explicit OutputMuteRecoveryJournalLock(QString directory);
    OutputMuteRecoveryJournalLock(const OutputMuteRecoveryJournalLock&) = delete;
    OutputMuteRecoveryJournalLock& operator=(const OutputMuteRecoveryJournalLock&) = delete;

    // Waits for the other program's hold to end; throws CommonKit::FileLockError when the lock file in
    // the (existing) folder cannot be opened or locked.
    Held hold();
    QString path() const { return m_path; }

private:
    void release();

    QString m_path;
    int m_depth = 0;
    std::optional<CommonKit::FileLock> m_file;
};

} // namespace OrvoKeyboardHelper
