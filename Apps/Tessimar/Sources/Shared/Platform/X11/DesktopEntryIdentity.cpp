#include <Shared/Platform/X11/DesktopEntryIdentity.h>

#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QWindow>

#include <X11/Xlib.h>

namespace OrvoKeyboard {

void DesktopEntryIdentity::install() {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application || !application->nativeInterface<QNativeInterface::QX11Application>())
        return;
    application->installEventFilter(new DesktopEntryIdentity(application));
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (window->handle())
            announce(window);
    }
}

void DesktopEntryIdentity::announce(QWindow* window) {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    const QByteArray name = QGuiApplication::desktopFileName().toUtf8();
    if (!x11 || !x11->display() || name.isEmpty() || !window)
        return;
    Display* display = x11->display();
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    for (const char* property : {"_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE"}) {
        XChangeProperty(display, Window(window->winId()), XInternAtom(display, property, False), utf8, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(name.constData()),
                        int(name.size()));
    }
    XFlush(display);
}

bool DesktopEntryIdentity::eventFilter(QObject* watched, QEvent* event) {
    // Before the window is first shown, so the window manager and watchers see it from the start.
    if (event->type() == QEvent::PlatformSurface &&
        static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceCreated) {
        if (auto* window = qobject_cast<QWindow*>(watched); window && window->isTopLevel())
            announce(window);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace OrvoKeyboard
