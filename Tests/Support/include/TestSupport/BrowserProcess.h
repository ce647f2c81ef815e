#pragma once

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

namespace TestSupport {

// A real web browser of the system (Debian's chromium or firefox-esr) in a process of its own on the
// process's DISPLAY, opening one page in a new window with a profile of its own, made for this browser
// and removed after it: no first-run pages, no background network. Ended when this goes.
class BrowserProcess {
public:
    enum class Kind { chromium, firefox };
    // `pidNamespace`: a pid namespace of its own, as a Flatpak or Snap sandbox gives it, so that the
    // process numbers it sees (its windows' _NET_WM_PID) are not the system's.
    enum class Sandbox { none, pidNamespace };

    BrowserProcess(Kind kind, const QUrl& page, const QStringList& extraArguments = {},
                   Sandbox sandbox = Sandbox::none);
    BrowserProcess(const BrowserProcess&) = delete;
    BrowserProcess& operator=(const BrowserProcess&) = delete;
    ~BrowserProcess();

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // In a sandbox: the process that made it, whose child the browser is.
    qint64 processID() const { return m_process.processId(); }
    // What the browser wrote so far, for a test that failed.
    QString output();

private:
    QTemporaryDir m_profile;
    QProcess m_process;
    QByteArray m_output;
    bool m_sandboxed = false;
};

} // namespace TestSupport
