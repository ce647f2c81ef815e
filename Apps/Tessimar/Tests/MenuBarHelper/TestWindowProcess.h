#pragma once

#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>

// The test window program (Window/TestWindow.cpp) in a process of its own on the process's DISPLAY, on
// the X11 platform whatever the test itself uses. Its reports arrive while the test's event loop runs.
class TestWindowProcess {
public:
    struct Options {
        QString appName = QStringLiteral("OrvoTestWindow");
        QString desktopFileName;
        QString title = QStringLiteral("Orvo test window");
    };

    explicit TestWindowProcess(const Options& options);
    TestWindowProcess(const TestWindowProcess&) = delete;
    TestWindowProcess& operator=(const TestWindowProcess&) = delete;
    ~TestWindowProcess();

    // Waits until the window is on screen.
    bool waitUntilReady(int milliseconds = 30000);
    unsigned long windowID() const { return m_windowID; }
    qint64 processID() const { return m_process->processId(); }
    // The pointer pad, in screen coordinates.
    QRect pad() const { return m_pad; }

    // The field's text as last reported.
    QString text() const { return m_text; }
    // The key, press, release and drag reports so far ("key 32", "press 4", ...).
    QStringList events() const { return m_events; }
    void clearEvents() { m_events.clear(); }
    bool isActive() const { return m_active; }

    // Raises and activates the window and focuses its field; true once it reports the activation.
    bool activate(int milliseconds = 20000);
    bool clear();

private:
    void readReports();
    // Sends a command and waits until the window carried it out.
    bool send(const QByteArray& command);

    std::unique_ptr<QProcess> m_process;
    QByteArray m_pending;
    unsigned long m_windowID = 0;
    QRect m_pad;
    QString m_text;
    QStringList m_events;
    bool m_active = false;
    int m_commandsDone = 0;
};
