#include <Services/PasteboardSnapshotProcess.h>
#include <Services/X11ClipboardReader.h>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace OrvoKeyboardHelper::PasteboardSnapshotProcess {
namespace {

constexpr qsizetype chunkSize = 65536;

bool writeAll(int descriptor, const QByteArray& bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count =
            ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += count;
    }
    return true;
}

// The whole text must be a C-locale floating-point number, with no leading white space.
std::optional<double> parseDeadline(const QString& text) {
    const QByteArray bytes = text.toLatin1();
    if (bytes.isEmpty() || std::isspace(static_cast<unsigned char>(bytes.front())) ||
        text.toLatin1() != text.toUtf8())
        return std::nullopt;
    locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    char* end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    freelocale(cLocale);
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

} // namespace

int runChild(const QStringList& arguments) {
    if (arguments.size() != 4)
        return 1;
    const std::optional<double> deadline = parseDeadline(arguments.at(3));
    if (!deadline || !std::isfinite(*deadline) || *deadline <= X11ClipboardReader::uptime())
        return 1;
    const std::optional<PasteboardSnapshot> snapshot = X11ClipboardReader::read(arguments.at(2), *deadline);
    if (!snapshot)
        return 1;
    const QByteArray encoded = snapshot->toCbor();
    if (encoded.size() > PasteboardSnapshot::maxEncodedBytes)
        return 1;
    return writeAll(STDOUT_FILENO, encoded) ? 0 : 1;
}

bool runIfRequested(int argc, char** argv) {
    if (argc < 2 || qstrcmp(argv[1], childFlag) != 0)
        return false;
    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments.append(QString::fromLocal8Bit(argv[index]));
    std::fflush(stdout);
    std::_Exit(runChild(arguments));
}

std::optional<PasteboardSnapshot> read(const QString& selectionName, double deadline,
                                       const QString& executable) {
    if (executable.isEmpty() || deadline <= X11ClipboardReader::uptime())
        return std::nullopt;
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const QByteArray program = executable.toLocal8Bit();
    const QByteArray selection = selectionName.toLocal8Bit();
    // The shortest decimal form that reads back to the same double.
    char deadlineText[64];
    std::snprintf(deadlineText, sizeof deadlineText, "%.17g", deadline);
    for (int precision = 1; precision <= 17; ++precision) {
        char candidate[64];
        std::snprintf(candidate, sizeof candidate, "%.*g", precision, deadline);
        if (std::strtod(candidate, nullptr) == deadline) {
            std::snprintf(deadlineText, sizeof deadlineText, "%s", candidate);
            break;
        }
    }
    char* childArguments[] = {const_cast<char*>(program.constData()), const_cast<char*>(childFlag),
                              const_cast<char*>(selection.constData()), deadlineText, nullptr};
    pid_t child = 0;
    const int started = posix_spawn(&child, program.constData(), &actions, nullptr, childArguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (started != 0) {
        ::close(pipeEnds[0]);
        return std::nullopt;
    }

    QByteArray output;
    bool complete = false;
    for (;;) {
        const double left = deadline - X11ClipboardReader::uptime();
        if (left <= 0)
            break;
        pollfd descriptor{pipeEnds[0], POLLIN, 0};
        const int ready = ::poll(&descriptor, 1, int(std::ceil(left * 1000)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[chunkSize];
        const ssize_t count = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            break;
        if (count == 0) {
            complete = true;
            break;
        }
        if (output.size() + count > PasteboardSnapshot::maxEncodedBytes ||
            X11ClipboardReader::uptime() >= deadline)
            break;
        output.append(buffer, count);
    }
    // Every way out: the child ends here, by the deadline at the latest.
    int status = 0;
    bool reaped = false;
    while (complete && !reaped && X11ClipboardReader::uptime() < deadline) {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child)
            reaped = true;
        else if (ended < 0 && errno != EINTR)
            break;
        else
            ::usleep(1000);
    }
    if (!reaped) {
        ::kill(child, SIGKILL);
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        complete = false;
    }
    ::close(pipeEnds[0]);
    if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
        X11ClipboardReader::uptime() >= deadline)
        return std::nullopt;
    return PasteboardSnapshot::fromCbor(output);
}

} // namespace OrvoKeyboardHelper::PasteboardSnapshotProcess
