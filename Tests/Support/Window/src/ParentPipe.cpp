#include <TestSupport/ParentPipe.h>

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>
#include <utility>

namespace TestSupport {

ParentPipe::ParentPipe(Handler handler)
    : m_handler(std::move(handler))
    , m_input(STDIN_FILENO, QSocketNotifier::Read) {
    QObject::connect(&m_input, &QSocketNotifier::activated, [this] { readCommands(); });
}

void ParentPipe::report(const QByteArray& line) {
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void ParentPipe::readCommands() {
    char buffer[4096];
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (count <= 0) {
        QCoreApplication::quit();
        return;
    }
    m_pending.append(buffer, count);
    while (m_pending.contains('\n')) {
        const qsizetype end = m_pending.indexOf('\n');
        const QByteArray command = m_pending.left(end).trimmed();
        m_pending.remove(0, end + 1);
        m_handler(command);
        report("done " + command);
    }
}

} // namespace TestSupport
