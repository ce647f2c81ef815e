#include <QGuiApplication>
#include <QWindow>

#include <Platform/X11/X11OverlayPanel.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/shape.h>
#include <vector>

namespace OrvoKeyboardHelper {

namespace {

Display* x11Display() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

} // namespace

X11OverlayPanel& X11OverlayPanel::shared() {
    static X11OverlayPanel panel;
    return panel;
}

void X11OverlayPanel::setInputRegions(QWindow* window, const QList<QRect>& regions) {
    Display* display = x11Display();
    if (!window || !display || !window->handle())
        return;
    std::vector<XRectangle> rectangles;
    for (const QRect& region : regions)
        rectangles.push_back(
            {short(region.x()), short(region.y()), ushort(region.width()), ushort(region.height())});
    const XserverRegion shape = XFixesCreateRegion(display, rectangles.data(), int(rectangles.size()));
    XFixesSetWindowShapeRegion(display, Window(window->winId()), ShapeInput, 0, 0, shape);
    XFixesDestroyRegion(display, shape);
    XFlush(display);
}

void X11OverlayPanel::showOnEveryDesktop(QWindow* window) {
    Display* display = x11Display();
    if (!display || !window)
        return;
    const Atom desktop = XInternAtom(display, "_NET_WM_DESKTOP", False);
    const unsigned long allDesktops = 0xFFFFFFFF;
    XChangeProperty(display, Window(window->winId()), desktop, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&allDesktops), 1);
    XFlush(display);
}

} // namespace OrvoKeyboardHelper
