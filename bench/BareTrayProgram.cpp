// The smallest Qt program with a status item: one QSystemTrayIcon with a menu, nothing else. The idle
// memory of the helper is measured beside it. Says "ready" on standard output once its event loop runs.

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv) {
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
    QTimer::singleShot(0, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    return QApplication::exec();
}
