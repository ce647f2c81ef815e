#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QWindow>

#include <MainApp/Platform/X11WindowCoverage.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace OrvoKeyboard {

namespace {

Display* x11CoverageDisplay() {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

} // namespace

X11WindowCoverage* X11WindowCoverage::of(QWindow* window) {
    if (auto* coverage = window->findChild<X11WindowCoverage*>(QString(), Qt::FindDirectChildrenOnly))
        return coverage;
    return new X11WindowCoverage(window);
}

X11WindowCoverage::X11WindowCoverage(QWindow* window)
    : QObject(window)
    , m_window(window) {
    window->installEventFilter(this);
    if (x11CoverageDisplay())
        QCoreApplication::instance()->installNativeEventFilter(this);
    select();
}

X11WindowCoverage::~X11WindowCoverage() {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

void X11WindowCoverage::select() {
    Display* display = x11CoverageDisplay();
    if (!display || !m_window || !m_window->handle())
        return;
    const auto native = quint32(m_window->winId());
    if (native == m_nativeWindow || !widenEventMask(native))
        return;
    m_windowTypeAtom = quint32(XInternAtom(display, "_NET_WM_WINDOW_TYPE", False));
    m_nativeWindow = native;
    setWhollyCovered(false);
}

// Selecting replaces this connection's whole event mask for the window, so the server's record of Qt's
// mask is read first and kept.
bool X11WindowCoverage::widenEventMask(quint32 native) const {
    Display* display = x11CoverageDisplay();
    XWindowAttributes attributes;
    if (!display || !XGetWindowAttributes(display, Window(native), &attributes))
        return false;
    XSelectInput(display, Window(native), attributes.your_event_mask | VisibilityChangeMask);
    XFlush(display);
    return true;
}

void X11WindowCoverage::setWhollyCovered(bool covered) {
    if (covered == m_whollyCovered)
        return;
    m_whollyCovered = covered;
    Q_EMIT whollyCoveredChanged();
}

bool X11WindowCoverage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::PlatformSurface) {
        const auto type = static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType();
        // Sent once Qt made the native window and selected its events, before the window is mapped.
        if (type == QPlatformSurfaceEvent::SurfaceCreated) {
            select();
        } else {
            m_nativeWindow = 0;
            setWhollyCovered(false);
        }
    }
    return QObject::eventFilter(watched, event);
}

bool X11WindowCoverage::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (m_nativeWindow == 0 || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & ~0x80) {
    case XCB_VISIBILITY_NOTIFY: {
        const auto* visibility = static_cast<const xcb_visibility_notify_event_t*>(message);
        if (visibility->window == m_nativeWindow)
            setWhollyCovered(visibility->state == XCB_VISIBILITY_FULLY_OBSCURED);
        break;
    }
    case XCB_UNMAP_NOTIFY:
        if (static_cast<const xcb_unmap_notify_event_t*>(message)->window == m_nativeWindow)
            setWhollyCovered(false);
        break;
    case XCB_PROPERTY_NOTIFY: {
        // Qt set the event mask again just before. A change of coverage since then was reported to nobody,
        // so the window counts as uncovered until the server reports again, as a new one does.
        const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
        if (property->window == m_nativeWindow && property->atom == m_windowTypeAtom &&
            widenEventMask(m_nativeWindow))
            setWhollyCovered(false);
        break;
    }
    default:
        break;
    }
    // Qt reads every event as before.
    return false;
}

} // namespace OrvoKeyboard
