#pragma once

#include <TestSupport/CommandedProcess.h>

#include <QRect>
#include <QString>
#include <QStringList>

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

    // Waits until the window is on screen.
    bool waitUntilReady(int milliseconds = 30000);
    unsigned long windowID() const { return m_windowID; }
    qint64 processID() const { return m_process.processID(); }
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
    void takeReport(const QByteArray& line);

    unsigned long m_windowID = 0;
    QRect m_pad;
    QString m_text;
    QStringList m_events;
    bool m_active = false;
    // Last, so that it goes first: its reports write into the members above.
    TestSupport::CommandedProcess m_process;
};
