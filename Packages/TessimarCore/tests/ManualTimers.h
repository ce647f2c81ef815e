#pragma once

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QTimer>

// Collects the one-shot timers a component prepares instead of starting them, and fires them on demand.
class ManualTimers {
public:
    // The starter to hand to the component.
    auto starter() {
        return [this](QTimer& timer) { started.append(&timer); };
    }

    // The latest live timer with this name, or null.
    QTimer* find(const QString& name) const {
        for (auto it = started.rbegin(); it != started.rend(); ++it) {
            if (*it && (*it)->objectName() == name)
                return *it;
        }
        return nullptr;
    }

    // Fires the named timer and lets the work it queued run; false when there is none.
    bool fire(const QString& name) {
        QTimer* timer = find(name);
        if (!timer)
            return false;
        QMetaObject::invokeMethod(timer, "timeout");
        settle();
        return true;
    }

    static void settle() {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }

    QList<QPointer<QTimer>> started;
};
