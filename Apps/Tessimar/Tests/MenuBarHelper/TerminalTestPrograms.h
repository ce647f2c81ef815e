#pragma once

#include <TestSupport/Await.h>
#include <TestSupport/FieldsWindowProcess.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <Platform/X11/FrontApplication.h>
#include <Platform/X11/X11Connection.h>
#include <Services/Pasteboard.h>
#include <Services/SyntheticKeyboard.h>
#include <csignal>
#include <optional>

// The terminals the terminal paste tests type into, and what they read of the display: terminal emulators
// and toolkit windows that play one in processes of their own, the user's cut buffer, the primary
// selection as another client reads it and the X clients behind windows.
namespace OrvoKeyboardHelper::Testing {

inline void writeFile(const QString& path, const QString& text) {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text.toUtf8());
}

inline void writeScript(const QString& path, const QString& text) {
    writeFile(path, text);
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A terminal emulator in a process of its own, the text going in and out as UTF-8 as in a user's session.
// Off the accessibility bus: libatspi leaks a pending call of a GTK terminal that has gone (the terminals
// here are told apart by their window class).
class TerminalProcess {
public:
    TerminalProcess(const TerminalProcess&) = delete;
    TerminalProcess& operator=(const TerminalProcess&) = delete;
    TerminalProcess() = default;
    ~TerminalProcess() { end(); }

    void start(const QString& program, const QStringList& arguments) {
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        m_process.setProcessEnvironment(environment);
        m_process.start(program, arguments);
    }
    void end() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }
    qint64 processId() const { return m_process.processId(); }
    // Its own window is in front, not an earlier one of the same program.
    bool isInFront() const { return FrontApplication::shared().processIdentifier() == processId(); }

private:
    QProcess m_process;
};

// A terminal emulator whose shell takes the keys raw and writes every byte it gets to a file: a paste or
// typing shows there exactly as the terminal passed it on, Ctrl+V as byte 0x16.
class Terminal {
public:
    Terminal(const QString& program, const QStringList& arguments) {
        const QString script = m_files.filePath(QStringLiteral("receive.sh"));
        writeScript(script, QStringLiteral("#!/bin/sh\nstty raw -echo\n: > '%1'\nexec cat > '%2'\n")
                                .arg(m_files.filePath(QStringLiteral("ready")), received()));
        m_terminal.start(program, arguments + QStringList{QStringLiteral("-e"), script});
    }

    // Its shell runs and its window is in front.
    bool isReady() const {
        return QFile::exists(m_files.filePath(QStringLiteral("ready"))) && m_terminal.isInFront();
    }
    QString received() const { return m_files.filePath(QStringLiteral("received")); }
    qint64 processId() const { return m_terminal.processId(); }
    QByteArray bytes() const {
        QFile file(received());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_files;
    TerminalProcess m_terminal;
};

// xterm running an interactive bash that notes each command it runs, as the user's shell would run it.
// Bracketed paste off, as in a shell that takes a pasted line break as Return (dash, a user's inputrc).
class ShellTerminal {
public:
    ShellTerminal() {
        const QString rc = m_files.filePath(QStringLiteral("rc"));
        writeFile(rc, QStringLiteral("PS1='$ '\n"
                                     "bind 'set enable-bracketed-paste off'\n"
                                     ": > '%1'\n"
                                     "trap 'printf \"%s\\n\" \"$BASH_COMMAND\" >> \"%2\"' DEBUG\n")
                          .arg(m_files.filePath(QStringLiteral("ready")), ran()));
        m_terminal.start(QStringLiteral("xterm"),
                         {QStringLiteral("-e"), QStringLiteral("bash"), QStringLiteral("--noprofile"),
                          QStringLiteral("--rcfile"), rc, QStringLiteral("-i")});
    }

    bool isReady() const {
        return QFile::exists(m_files.filePath(QStringLiteral("ready"))) && m_terminal.isInFront();
    }
    // The commands the shell ran, in order.
    QStringList commandsRun() const {
        QFile file(ran());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QString ran() const { return m_files.filePath(QStringLiteral("ran")); }

    QTemporaryDir m_files;
    TerminalProcess m_terminal;
};

// A terminal emulator running an interactive shell (dash, or bash with its own settings: bracketed paste
// on) in a folder of its own, through `script`, which logs what the terminal sends the shell. A command
// that runs leaves its files in the folder.
class PromptTerminal {
public:
    PromptTerminal(const QString& program, const QStringList& arguments, const QString& shell) {
        QDir(m_files.path()).mkdir(QStringLiteral("work"));
        const QString rc = m_files.filePath(QStringLiteral("rc"));
        writeFile(rc, QStringLiteral("PS1='$ '\n: > '%1'\n").arg(m_files.filePath(QStringLiteral("ready"))));
        const QString command = shell == QLatin1String("bash")
                                    ? QStringLiteral("bash --noprofile --rcfile %1 -i").arg(rc)
                                    : QStringLiteral("dash -i");
        const QString script = m_files.filePath(QStringLiteral("run.sh"));
        writeScript(script,
                    QStringLiteral("#!/bin/sh\ncd '%1'\nexport ENV='%2'\necho $$ > '%3'\n"
                                   "exec script -q -f -I '%4' -c '%5'\n")
                        .arg(m_files.filePath(QStringLiteral("work")), rc, scriptPid(), input(), command));
        m_terminal.start(program, arguments + QStringList{QStringLiteral("-e"), script});
    }
    ~PromptTerminal() {
        m_terminal.end();
        // `script` may outlive its terminal, waiting for a shell that waits for input that cannot come.
        QFile pidFile(scriptPid());
        const pid_t pid = pidFile.open(QIODevice::ReadOnly) ? pid_t(pidFile.readAll().trimmed().toInt()) : 0;
        QFile name(QStringLiteral("/proc/%1/comm").arg(pid));
        if (pid > 0 && name.open(QIODevice::ReadOnly) && name.readAll().trimmed() == "script")
            ::kill(pid, SIGKILL);
    }

    bool isReady() const {
        return QFile::exists(m_files.filePath(QStringLiteral("ready"))) && m_terminal.isInFront();
    }
    // What the terminal sent the shell so far.
    QByteArray sent() const {
        QFile file(input());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The files the commands run so far made.
    QStringList made() const {
        return QDir(m_files.filePath(QStringLiteral("work"))).entryList(QDir::Files, QDir::Name);
    }

private:
    QString input() const { return m_files.filePath(QStringLiteral("input")); }
    QString scriptPid() const { return m_files.filePath(QStringLiteral("script.pid")); }

    QTemporaryDir m_files;
    TerminalProcess m_terminal;
};

// The window classes of the toolkit terminals below, which only their desktop entries make terminals (no
// word of a known terminal's name).
inline const QString gtkTerminalClass = QStringLiteral("OrvoTestGtkConsole");
inline const QString qtTerminalClass = QStringLiteral("OrvoTestQtConsole");

// A desktop entry of a terminal emulator for each toolkit terminal, in an applications folder of the
// program's own ahead of the desktop's.
class TerminalDesktopEntries {
public:
    TerminalDesktopEntries() {
        QDir(m_data.path()).mkdir(QStringLiteral("applications"));
        for (const QString& windowClass : {gtkTerminalClass, qtTerminalClass})
            writeFile(m_data.filePath(QStringLiteral("applications/%1.desktop").arg(windowClass.toLower())),
                      QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n"
                                     "Categories=System;TerminalEmulator;\nStartupWMClass=%1\n")
                          .arg(windowClass, windowClass.toLower()));
        const QByteArray desktops = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_DIRS",
                QFile::encodeName(m_data.path()) + ':' +
                    (desktops.isEmpty() ? QByteArrayLiteral("/usr/local/share:/usr/share") : desktops));
    }

private:
    QTemporaryDir m_data;
};

// A window of a toolkit that plays a terminal, known as one by its desktop entry alone: Shift+Insert in its
// field pastes the primary selection, which the toolkit reads through a requestor window of its own on the
// root, not under the focused window.
class ToolkitTerminal {
public:
    ToolkitTerminal(TestSupport::FieldsWindowProcess::Toolkit toolkit, const QString& windowClass)
        : m_window(toolkit, {QStringLiteral("--terminal"), windowClass}) {}

    // On screen, its field focused and its window in front.
    bool start() {
        return m_window.waitUntilReady() && m_window.send("focus multi") &&
               QTest::qWaitFor(
                   [this] { return FrontApplication::shared().processIdentifier() == m_window.processID(); },
                   30000);
    }
    QString text() const { return m_window.text("multi"); }

private:
    TestSupport::FieldsWindowProcess m_window;
};

// A keyboard that cannot send a key.
class DeadKeyboard final : public SyntheticKeyboard {
public:
    QCoro::Task<bool> sendChord(Qt::KeyboardModifiers, Qt::Key, std::chrono::milliseconds) override {
        co_return false;
    }
    QCoro::Task<bool> typeText(QString, std::chrono::microseconds) override { co_return false; }
};

// The primary selection as another client reads it.
PasteboardSnapshot primarySelection();

// The display's first cut buffer, which xterm writes with every selection made in it and pastes from when
// the primary selection has no owner.
class CutBuffer {
public:
    CutBuffer();
    // In pieces, as a client makes one larger than a request can carry.
    void set(const QByteArray& bytes);
    void remove();
    // Nothing when the display has none.
    std::optional<QByteArray> bytes();

private:
    X11Connection m_connection;
};

// The X client that made `window`; 0 when the display cannot tell.
unsigned long clientOf(X11Connection& connection, unsigned long window);
// The client of the window with the keyboard focus.
unsigned long focusedClient(X11Connection& connection);
// Whether a client with this number is connected.
bool hasClient(X11Connection& connection, unsigned long client);

} // namespace OrvoKeyboardHelper::Testing
