// The smallest Qt program with a status item and a Qt Quick window, as the helper has them: one
// QSystemTrayIcon with a menu, and one small frameless Qt Quick window drawn by the software scene graph,
// shown until its first frame is on screen and then hidden. The idle memory of the helper is measured beside
// it. Says "ready" on standard output once the window has been shown and hidden.

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QSGRendererInterface>
#include <QSystemTrayIcon>

#include <cstdio>

int main(int argc, char** argv) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap symbol(22, 22);
    symbol.fill(Qt::black);
    QMenu menu;
    menu.addAction(QStringLiteral("Quit"), &application, &QCoreApplication::quit);
    QSystemTrayIcon item{QIcon(symbol)};
    item.setToolTip(QStringLiteral("Tray"));
    item.setContextMenu(&menu);
    item.show();

    QQuickView window;
    window.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                    Qt::WindowStaysOnTopHint);
    window.setColor(Qt::transparent);
    window.setResizeMode(QQuickView::SizeRootObjectToView);
    QQmlComponent component(window.engine());
    component.setData(R"(
import QtQuick

Rectangle {
    width: 288
    height: 78
    radius: 18
    color: "#202020"
    Text {
        anchors.centerIn: parent
        text: "Listening"
        color: "white"
        font.pixelSize: 15
    }
}
)",
                      QUrl());
    window.setContent(QUrl(), &component, component.create());
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&window] {
        if (!window.isVisible())
            return;
        window.hide();
        std::puts("ready");
        std::fflush(stdout);
    });
    window.show();
    return QApplication::exec();
}
