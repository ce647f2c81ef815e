#pragma once

#include <QDBusConnection>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// A bus client that is neither program: it calls the helper's notification method the way the main
// program does, without owning the main program's bus name.
class ForeignBusClient {
public:
    // On the session bus, or on `connection` (already connected under `connectionName`).
    explicit ForeignBusClient(const QString& connectionName);
    ForeignBusClient(const QString& connectionName, QDBusConnection connection);
    ~ForeignBusClient();

    // True once the helper returned from the call.
    bool post(const QString& name, const QStringList& object, const QVariantMap& userInfo);
    // The client's own connection, for what else the test hangs on it.
    QDBusConnection& connection() { return m_connection; }

private:
    QString m_connectionName;
    QDBusConnection m_connection;
};
