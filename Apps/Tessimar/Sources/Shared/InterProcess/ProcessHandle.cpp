#include <Shared/InterProcess/ProcessHandle.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace OrvoKeyboard {

std::optional<ProcessHandle> ProcessHandle::open(pid_t pid) {
    if (pid <= 0)
        return std::nullopt;
    // Called through syscall(): glibc's own wrappers are declared without C linkage for C++ here.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return std::nullopt;
    return ProcessHandle(fd, pid);
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_pid(other.m_pid) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_pid = other.m_pid;
    }
    return *this;
}

ProcessHandle::~ProcessHandle() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ProcessHandle::signal(int signalNumber) const {
    return m_fd >= 0 && ::syscall(SYS_pidfd_send_signal, m_fd, signalNumber, nullptr, 0) == 0;
}

bool ProcessHandle::waitForExit(std::chrono::milliseconds timeout) const {
    if (m_fd < 0)
        return true;
    // A pidfd becomes readable when its process ends.
    pollfd watched{m_fd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&watched, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

std::optional<ProcessHandle::Exit> ProcessHandle::reap() const {
    if (m_fd < 0)
        return std::nullopt;
    siginfo_t info{};
    int result;
    do {
        result = ::waitid(P_PIDFD, id_t(m_fd), &info, WEXITED | WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result < 0 || info.si_pid == 0)
        return std::nullopt;
    const bool killed = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
    return Exit{killed, info.si_status};
}

QString ProcessHandle::Exit::description() const {
    if (!killed)
        return QStringLiteral("exited with status %1").arg(status);
    const char* name = ::sigabbrev_np(status);
    return name ? QStringLiteral("killed by signal %1 (SIG%2)").arg(status).arg(QString::fromLatin1(name))
                : QStringLiteral("killed by signal %1").arg(status);
}

} // namespace OrvoKeyboard
