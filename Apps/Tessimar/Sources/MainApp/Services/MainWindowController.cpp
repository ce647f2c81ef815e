#include <CommonKit/LogKit.h>

#include <QEvent>

#include <MainApp/Services/MainWindowController.h>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory mainWindowControllerLog{QStringLiteral("MainApp")};

} // namespace

MainWindowController& MainWindowController::shared() {
    static MainWindowController controller;
    return controller;
}

void MainWindowController::attach(QWindow* window) {
    if (!window || window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    window->installEventFilter(this);
    CommonKit::logInfo(QStringLiteral("MainWindowController attached to window"), mainWindowControllerLog);
    Q_EMIT windowAttached(window);
}

bool MainWindowController::show() {
    if (!m_window) {
        CommonKit::logWarning(QStringLiteral("No main window to show"), mainWindowControllerLog);
        return false;
    }
    if (m_window->windowStates() & Qt::WindowMinimized)
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->setVisible(true);
    m_window->raise();
    m_window->requestActivate();
    CommonKit::logInfo(QStringLiteral("Main window shown"), mainWindowControllerLog);
    return true;
}

bool MainWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::Close) {
        event->ignore();
        m_window->hide();
        CommonKit::logInfo(QStringLiteral("Main window hidden (not closed)"), mainWindowControllerLog);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace OrvoKeyboard
