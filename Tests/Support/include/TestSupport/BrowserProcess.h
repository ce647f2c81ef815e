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

    BrowserProcess(Kind kind, const QUrl& page, const QStringList& extraArguments = {});
    BrowserProcess(const BrowserProcess&) = delete;
    BrowserProcess& operator=(const BrowserProcess&) = delete;
    ~BrowserProcess();

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    qint64 processID() const { return m_process.processId(); }
    // What the browser wrote so far, for a test that failed.
    QString output();

private:
    QTemporaryDir m_profile;
    QProcess m_process;
    QByteArray m_output;
};

} // namespace TestSupport
