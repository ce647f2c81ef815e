#pragma once

#include <QObject>

class QWindow;

namespace OrvoKeyboard {

// Announces the program's desktop-file name (its bundle identifier) on its X11 top-level windows as
// _GTK_APPLICATION_ID and _KDE_NET_WM_DESKTOP_FILE, which Qt's X11 plugin leaves unset: desktop shells
// and the helper's front-application watcher tell the program's windows apart by it. Nothing happens on
// other platforms or without a desktop-file name.
class DesktopEntryIdentity : public QObject {
    Q_OBJECT

public:
    // Announces it on every top-level window from its creation on; call once, after the application
    // object and its desktop-file name exist.
    static void install();
    static void announce(QWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};

} // namespace OrvoKeyboard
