#include <Shared/Views/WindowPlacement.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace OrvoKeyboard {

void WindowPlacement::centreInFreeArea(QWindow& window, QSize size) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    window.setPosition(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

} // namespace OrvoKeyboard
