#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>

class QQuickItem;
class QQuickWindow;

namespace OrvoKeyboard {

// Whether the window an item is shown in can be seen: shown, not minimised, exposed by the window system
// and, on X11, not wholly covered by other windows. A page runs its animations only while it is true, so a
// closed, minimised or covered window neither draws frames nor computes them. An item in no window is not
// exposed. Attached in QML: `WindowExposure.exposed` (an object that is not an item never is). Main thread
// only.
class WindowExposure : public QObject {
    Q_OBJECT
    QML_ATTACHED(WindowExposure)
    Q_PROPERTY(bool exposed READ isExposed NOTIFY exposedChanged)

public:
    explicit WindowExposure(QObject* attachee);

    static WindowExposure* qmlAttachedProperties(QObject* attachee);

    bool isExposed() const { return m_exposed; }

Q_SIGNALS:
    void exposedChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(QQuickWindow* window);
    void update();

    QPointer<QQuickItem> m_item;
    QPointer<QQuickWindow> m_window;
    QList<QMetaObject::Connection> m_windowConnections;
    bool m_exposed = false;
};

} // namespace OrvoKeyboard
