// The bare animated window in a program of its own, drawn with the scene graph Qt picks by default (on a
// display without a GPU: OpenGL through Mesa's software driver). Writes "shown" on standard output once its
// first frame was presented.

#include "BareAnimatedWindow.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(bareAnimatedWindowQml);
    auto* window =
        engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects()[0]);
    if (!window)
        return 1;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] {
            static bool told = false;
            if (!told) {
                told = true;
                std::puts("shown");
                std::fflush(stdout);
            }
        },
        Qt::QueuedConnection);
    return QGuiApplication::exec();
}
