#include <TestSupport/CommandedProcess.h>

#include <QTest>

namespace TestSupport {

CommandedProcess::CommandedProcess(const QString& program, const QStringList& arguments,
                                   std::function<void(const QByteArray& line)> report,
                                   const QProcessEnvironment& environment)
    : m_process(std::make_unique<QProcess>())
    , m_report(std::move(report)) {
    QProcessEnvironment full = QProcessEnvironment::systemEnvironment();
    full.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    full.insert(environment);
    m_process->setProcessEnvironment(full);
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, [this] { readReports(); });
    m_process->start(program, arguments);
}

CommandedProcess::~CommandedProcess() {
    QObject::disconnect(m_process.get(), nullptr, nullptr, nullptr);
    if (m_process->state() == QProcess::NotRunning)
        return;
    m_process->write("quit\n");
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

bool CommandedProcess::send(const QByteArray& command) {
    const int expected = m_commandsDone + 1;
    m_process->write(command + '\n');
    m_process->waitForBytesWritten(5000);
    return QTest::qWaitFor([&] { return m_commandsDone >= expected; }, 20000);
}

void CommandedProcess::readReports() {
    m_pending += m_process->readAllStandardOutput();
    while (m_pending.contains('\n')) {
        const qsizetype end = m_pending.indexOf('\n');
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        if (line.split(' ').value(0) == "done")
            ++m_commandsDone;
        else
            m_report(line);
    }
}

} // namespace TestSupport
