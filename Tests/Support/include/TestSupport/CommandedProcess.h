#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace TestSupport {

// A test window program in a process of its own, on the X11 platform whatever the test itself uses, that
// reads one command a line on standard input and writes one report a line on standard output ("done
// <command>" once it carried out a command). Reports arrive while the caller's event loop runs; the program
// is told to quit when this goes (and killed when it does not).
class CommandedProcess {
public:
    // Each report but "done" goes to `report`, which is never called once this is being destroyed.
    // `environment` holds what the program gets beyond this process's own environment.
    CommandedProcess(const QString& program, const QStringList& arguments,
                     std::function<void(const QByteArray& line)> report,
                     const QProcessEnvironment& environment = {});
    CommandedProcess(const CommandedProcess&) = delete;
    CommandedProcess& operator=(const CommandedProcess&) = delete;
    ~CommandedProcess();

    // Sends a command and waits until the program carried it out.
    bool send(const QByteArray& command);
    qint64 processID() const { return m_process->processId(); }
    bool isRunning() const { return m_process->state() != QProcess::NotRunning; }

private:
    void readReports();

    std::unique_ptr<QProcess> m_process;
    std::function<void(const QByteArray&)> m_report;
    QByteArray m_pending;
    int m_commandsDone = 0;
};

} // namespace TestSupport
