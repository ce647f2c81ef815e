#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

namespace OrvoKeyboard {

// Keeps the main program's one main window: closing it (its close button, the window manager, Ctrl+W)
// only hides it, so the same window with its state comes back when the user opens the program again, a
// helper command asks for a page or the settings command runs. The root view attaches the window once it
// exists. Main thread only.
class MainWindowController : public QObject {
    Q_OBJECT

public:
    static MainWindowController& shared();

    using QObject::QObject;

    // Adopts `window` (held weakly, never destroyed by a close); attaching the held window again does
    // nothing.
    void attach(QWindow* window);
    // Restores a minimised window, shows it, raises it and asks for the focus; false when none is attached.
    bool show();
    QWindow* window() const { return m_window; }

Q_SIGNALS:
    void windowAttached(QWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWindow> m_window;
};

} // namespace OrvoKeyboard
