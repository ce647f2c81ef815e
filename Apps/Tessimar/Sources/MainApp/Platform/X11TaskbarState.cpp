#include <QGuiApplication>
#include <QList>
#include <QWindow>

#include <MainApp/Platform/X11TaskbarState.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace OrvoKeyboard::X11TaskbarState {

namespace {

Display* display() {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

Atom atom(Display* connection, const char* name) {
    return XInternAtom(connection, name, False);
}

QList<Atom> windowState(Display* connection, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    QList<Atom> atoms;
    if (XGetWindowProperty(connection, window, atom(connection, "_NET_WM_STATE"), 0, 1024, False, XA_ATOM,
                           &type, &format, &count, &remaining, &data) == Success &&
        type == XA_ATOM && format == 32) {
        const auto* values = reinterpret_cast<const Atom*>(data);
        atoms = QList<Atom>(values, values + count);
    }
    if (data)
        XFree(data);
    return atoms;
}

bool holds(QWindow* window, const char* name) {
    Display* connection = display();
    if (!connection || !window)
        return false;
    return windowState(connection, Window(window->winId())).contains(atom(connection, name));
}

} // namespace

bool setSkipsTaskbar(QWindow* window, bool skips) {
    Display* connection = display();
    if (!connection || !window)
        return false;
    const Window handle = Window(window->winId());
    const Atom taskbar = atom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    const Atom pager = atom(connection, "_NET_WM_STATE_SKIP_PAGER");
    const Atom state = atom(connection, "_NET_WM_STATE");
    if (window->isVisible()) {
        XEvent message{};
        message.xclient.type = ClientMessage;
        message.xclient.window = handle;
        message.xclient.message_type = state;
        message.xclient.format = 32;
        message.xclient.data.l[0] = skips ? 1 : 0; // _NET_WM_STATE_ADD or _REMOVE
        message.xclient.data.l[1] = long(taskbar);
        message.xclient.data.l[2] = long(pager);
        message.xclient.data.l[3] = 1; // from an application
        XSendEvent(connection, DefaultRootWindow(connection), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &message);
    } else {
        QList<Atom> atoms = windowState(connection, handle);
        atoms.removeAll(taskbar);
        atoms.removeAll(pager);
        if (skips)
            atoms << taskbar << pager;
        XChangeProperty(connection, handle, state, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.constData()), int(atoms.size()));
    }
    XFlush(connection);
    return true;
}

bool skipsTaskbar(QWindow* window) {
    return holds(window, "_NET_WM_STATE_SKIP_TASKBAR");
}

bool skipsPager(QWindow* window) {
    return holds(window, "_NET_WM_STATE_SKIP_PAGER");
}

} // namespace OrvoKeyboard::X11TaskbarState
