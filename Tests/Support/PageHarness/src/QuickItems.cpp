#include <TestSupport/QuickItems.h>

#include <QCoreApplication>
#include <QCursor>
#include <QImage>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <QWindow>

namespace TestSupport {

namespace {

void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found) {
    if (item->objectName() == name)
        found.append(item);
    for (QQuickItem* child : item->childItems())
        collect(child, name, found);
}

} // namespace

QList<QQuickItem*> findItems(QQuickItem* root, const QString& name) {
    QList<QQuickItem*> found;
    if (root)
        collect(root, name, found);
    return found;
}

QQuickItem* findItem(QQuickItem* root, const QString& name) {
    const QList<QQuickItem*> found = findItems(root, name);
    return found.isEmpty() ? nullptr : found.first();
}

bool isShown(const QQuickItem* item) {
    if (!item)
        return false;
    for (; item; item = item->parentItem())
        if (!item->isVisible() || item->opacity() <= 0)
            return false;
    return true;
}

void sendKey(QWindow& window, Qt::Key key, const QString& text) {
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(&window, &event);
    }
}

void typeText(QWindow& window, const QString& text) {
    for (const QChar character : text)
        sendKey(window, Qt::Key_unknown, QString(character));
}

bool tabTo(QQuickWindow& window, const QQuickItem* target, int limit) {
    for (int press = 0; press < limit; ++press) {
        if (window.activeFocusItem() == target)
            return true;
        sendKey(window, Qt::Key_Tab);
    }
    return window.activeFocusItem() == target;
}

bool movePointerOff(QWindow& window) {
    QScreen* screen = window.screen();
    const QRect area = screen->geometry();
    const QRect frame = window.frameGeometry();
    for (const QPoint corner : {area.bottomRight(), area.topLeft(), area.topRight(), area.bottomLeft()}) {
        if (frame.contains(corner))
            continue;
        QCursor::setPos(screen, corner);
        return QTest::qWaitFor([&] { return QCursor::pos(screen) == corner; });
    }
    return false;
}

QColor colourAt(const QImage& frame, const QQuickItem* item, QPointF at) {
    const QPoint pixel = (item->mapToScene(at) * frame.devicePixelRatio()).toPoint();
    return frame.rect().contains(pixel) ? frame.pixelColor(pixel) : QColor();
}

QColor composited(const QColor& top, const QColor& bottom) {
    const auto channel = [alpha = top.alphaF()](float over, float under) {
        return over * alpha + under * (1 - alpha);
    };
    return QColor::fromRgbF(channel(top.redF(), bottom.redF()), channel(top.greenF(), bottom.greenF()),
                            channel(top.blueF(), bottom.blueF()));
}

bool isCloseTo(const QColor& seen, const QColor& expected, int tolerance) {
    return seen.isValid() && std::abs(seen.red() - expected.red()) <= tolerance &&
           std::abs(seen.green() - expected.green()) <= tolerance &&
           std::abs(seen.blue() - expected.blue()) <= tolerance;
}

} // namespace TestSupport
