#include <CommonKit/TerminationSignals.h>

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace CommonKit {
namespace {

// [0] is read on the event loop, [1] written by the handler.
int signalSockets[2] = {-1, -1};

extern "C" void forwardSignal(int signalNumber) {
    const int savedErrno = errno;
    const char byte = static_cast<char>(signalNumber);
    // A full socket already holds enough wake-ups; losing this byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(signalSockets[1], &byte, 1);
    errno = savedErrno;
}

void install(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent) {
    if (signalSockets[0] != -1)
        throw std::logic_error("TerminationSignals exists already");
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalSockets) != 0)
        throw std::runtime_error("Cannot create the termination signal socket pair");
    m_notifier = new QSocketNotifier(signalSockets[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPending);
    install(forwardSignal);
}

TerminationSignals::~TerminationSignals() {
    install(SIG_DFL);
    delete m_notifier;
    ::close(signalSockets[0]);
    ::close(signalSockets[1]);
    signalSockets[0] = signalSockets[1] = -1;
}

void TerminationSignals::readPending() {
    char bytes[16];
    ssize_t count = 0;
    while ((count = ::read(signalSockets[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t index = 0; index < count; ++index)
            Q_EMIT received(bytes[index]);
    }
}

} // namespace CommonKit
