#include <QEvent>
#include <QQuickItem>
#include <QQuickWindow>

#include <MainApp/Platform/X11WindowCoverage.h>
#include <MainApp/Views/Components/WindowExposure.h>

namespace OrvoKeyboard {

WindowExposure::WindowExposure(QObject* attachee)
    : QObject(attachee)
    , m_item(qobject_cast<QQuickItem*>(attachee)) {
    if (!m_item)
        return;
    connect(m_item, &QQuickItem::windowChanged, this, &WindowExposure::follow);
    follow(m_item->window());
}

WindowExposure* WindowExposure::qmlAttachedProperties(QObject* attachee) {
    return new WindowExposure(attachee);
}

void WindowExposure::follow(QQuickWindow* window) {
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    for (const QMetaObject::Connection& connection : std::as_const(m_windowConnections))
        disconnect(connection);
    m_windowConnections.clear();
    m_window = window;
    if (window) {
        // The window system's exposure reaches the window as an event; its shown state, its minimised state
        // and its coverage as signals.
        window->installEventFilter(this);
        m_windowConnections << connect(window, &QWindow::visibleChanged, this, &WindowExposure::update)
                            << connect(window, &QWindow::windowStateChanged, this, &WindowExposure::update)
                            << connect(X11WindowCoverage::of(window),
                                       &X11WindowCoverage::whollyCoveredChanged, this,
                                       &WindowExposure::update);
    }
    update();
}

bool WindowExposure::eventFilter(QObject* watched, QEvent* event) {
    // The window's exposure is already set when its event arrives.
    if (watched == m_window && event->type() == QEvent::Expose)
        update();
    return QObject::eventFilter(watched, event);
}

void WindowExposure::update() {
    const bool exposed = m_window && m_window->isVisible() && m_window->isExposed() &&
                         !(m_window->windowStates() & Qt::WindowMinimized) &&
                         !X11WindowCoverage::of(m_window)->isWhollyCovered();
    if (exposed == m_exposed)
        return;
    m_exposed = exposed;
    Q_EMIT exposedChanged();
}

} // namespace OrvoKeyboard
