#pragma once

#include <QProcess>
#include <QString>

#include <memory>
#include <optional>

namespace TestSupport {

// An X display of the test program's own: an Xvfb started with -displayfd (so it picks a free number),
// with openbox on it when a test asks for a window manager. Test programs run in parallel, and grabs,
// synthetic keys, the input focus and the clipboard are display-wide, so every X11 test uses one of these
// instead of the harness's shared display. Stopped on destruction.
class PrivateXDisplay {
public:
    // On a free number of the server's choice, or on `number` (":number").
    explicit PrivateXDisplay(std::optional<int> number = std::nullopt);
    PrivateXDisplay(const PrivateXDisplay&) = delete;
    PrivateXDisplay& operator=(const PrivateXDisplay&) = delete;
    ~PrivateXDisplay();

    // The display of this test program, started on first use and made the program's DISPLAY (so its
    // children and every X connection it opens without a name use it). Kept until the program exits.
    static PrivateXDisplay& forThisProgram();

    bool isRunning() const;
    // ":N"; empty when the server did not start.
    QString name() const { return m_name; }
    // Sets DISPLAY to this display for the process and the programs it starts.
    void makeDefault() const;

    // How quickly openbox keeps up with its clients. Lagging, it writes a debug line or more for each
    // event it handles, so that a client's next requests reach the display while openbox is still at the
    // earlier ones, as on a loaded machine.
    enum class WindowManagerPace { usual, lagging };

    // Starts openbox and waits until it announces itself on the root window and handles requests; true
    // once it manages the windows shown from then on.
    bool startWindowManager(WindowManagerPace pace = WindowManagerPace::usual);
    // Why the last start failed, with what openbox wrote; empty after a start that succeeded.
    QString windowManagerFailure() const { return m_windowManagerFailure; }
    // Stops openbox and waits until its announcement is gone.
    void stopWindowManager();
    bool hasWindowManager() const;

    // Ends the server the way a crash does (its clients' connections break).
    void kill();

private:
    std::unique_ptr<QProcess> m_server;
    QString windowManagerOutputPath() const;
    bool failWindowManager(const QString& reason);

    std::unique_ptr<QProcess> m_windowManager;
    QString m_windowManagerFailure;
    QString m_name;
};

} // namespace TestSupport
