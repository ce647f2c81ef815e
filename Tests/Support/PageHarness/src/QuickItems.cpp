#include <TestSupport/QuickItems.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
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

} // namespace TestSupport
