#pragma once

#include <QString>

#include <chrono>
#include <optional>
#include <sys/types.h>

namespace OrvoKeyboard {

// A running process held through a pidfd: once opened it names that process alone, so a signal sent
// through it never reaches another process that was given the same pid after the first one ended.
class ProcessHandle {
public:
    // How a process ended: its exit status, or the signal that killed it.
    struct Exit {
        bool killed = false;
        int status = 0; // the exit status, or the signal's number when killed

        bool isClean() const { return !killed && status == 0; }
        // "exited with status 3", "killed by signal 9 (SIGKILL)".
        QString description() const;
    };

    // Nothing when no process has the pid (or pidfds are unavailable).
    static std::optional<ProcessHandle> open(pid_t pid);

    ProcessHandle(ProcessHandle&& other) noexcept;
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    ~ProcessHandle();

    pid_t pid() const { return m_pid; }
    // The pidfd, to watch for readability (the process ended); the handle keeps owning it.
    int fd() const { return m_fd; }
    // False when the process has ended (its pid may belong to another process by now).
    bool signal(int signalNumber) const;
    // Whether the process ended within `timeout`.
    bool waitForExit(std::chrono::milliseconds timeout) const;
    // Whether the process has ended (its pidfd is readable); never waits.
    bool hasExited() const { return waitForExit(std::chrono::milliseconds(0)); }
    // For a child of this process that has ended: reaps it and tells how it ended. Nothing while it runs,
    // or for a process that is not this process's child. Only the process's parent may call it, once.
    std::optional<Exit> reap() const;

private:
    ProcessHandle(int fd, pid_t pid)
        : m_fd(fd)
        , m_pid(pid) {}

    int m_fd = -1;
    pid_t m_pid = 0;
};

} // namespace OrvoKeyboard
