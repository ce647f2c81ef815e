#pragma once

#include <QProcess>

namespace OrvoKeyboardHelper::Testing {

// The desktop's clipboard manager in a process of its own on the process's DISPLAY: csd-clipboard, a
// desktop session's manager that holds CLIPBOARD_MANAGER and answers a program's SAVE_TARGETS request by
// taking the clipboard's contents and serving them once the program is gone.
class ClipboardManagerProcess {
public:
    ClipboardManagerProcess();
    ClipboardManagerProcess(const ClipboardManagerProcess&) = delete;
    ClipboardManagerProcess& operator=(const ClipboardManagerProcess&) = delete;
    ~ClipboardManagerProcess();

    // Waits until it holds CLIPBOARD_MANAGER; false when it cannot be started or ended first.
    bool waitUntilReady();

    // Whether a client holds CLIPBOARD_MANAGER on the process's DISPLAY.
    static bool managerPresent();

private:
    QProcess m_process;
};

} // namespace OrvoKeyboardHelper::Testing
