#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QStringList>

namespace OrvoKeyboardHelper::Testing {

// The selection owner that misbehaves (Window/UnrulyClipboardOwner.cpp, which names its arguments and
// reports) in a process of its own on the process's DISPLAY, its reports gathered while the caller's event
// loop runs.
class UnrulyClipboardOwnerProcess {
public:
    explicit UnrulyClipboardOwnerProcess(const QStringList& arguments);
    UnrulyClipboardOwnerProcess(const UnrulyClipboardOwnerProcess&) = delete;
    UnrulyClipboardOwnerProcess& operator=(const UnrulyClipboardOwnerProcess&) = delete;
    ~UnrulyClipboardOwnerProcess();

    // The report came, within a minute (a sanitized process on a loaded machine starts slowly).
    bool waitFor(const QByteArray& report);
    bool reported(const QByteArray& report) const;
    QByteArray output() const { return m_output; }
    // Milliseconds from the start to the report's arrival (-1 before it), and to now.
    qint64 reportedAt(const QByteArray& report) const { return m_times.value(report, -1); }
    qint64 now() const { return m_clock.elapsed(); }

private:
    QProcess m_process;
    QByteArray m_output;
    QElapsedTimer m_clock;
    QHash<QByteArray, qint64> m_times;
};

} // namespace OrvoKeyboardHelper::Testing
