#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>

// The desktop's settings portal on a bus of the test's own, with a colour scheme the test switches
// ("color-scheme": 1 prefers dark, 2 prefers light, 0 none).
class StandInPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    uint scheme = 0;

    // Serves the portal on `connection` under its well-known name; false when the bus refused.
    bool serve(QDBusConnection& connection);
    // Sets the scheme and announces it as the portal does.
    void switchTo(QDBusConnection& connection, uint value);

public Q_SLOTS:
    // The portal answers a variant that holds the value's variant.
    QDBusVariant Read(const QString& space, const QString& key);
};
