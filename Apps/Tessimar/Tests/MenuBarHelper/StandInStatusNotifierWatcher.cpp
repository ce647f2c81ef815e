#include "StandInStatusNotifierWatcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMutexLocker>

namespace {

const QString serviceName = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString connectionName = QStringLiteral("stand-in-status-notifier-watcher");

} // namespace

StandInStatusNotifierWatcher::StandInStatusNotifierWatcher()
    : m_service(new Service) {
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
    m_registered = bus.isConnected() &&
                   bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), m_service,
                                      QDBusConnection::ExportScriptableContents |
                                          QDBusConnection::ExportAllProperties) &&
                   bus.interface()->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                                    QDBusConnectionInterface::DontAllowReplacement) ==
                       QDBusConnectionInterface::ServiceRegistered;
    // Exported first: what the export attaches to the object moves with it.
    m_service->moveToThread(&m_thread);
    m_thread.start();
}

StandInStatusNotifierWatcher::~StandInStatusNotifierWatcher() {
    {
        QDBusConnection bus(connectionName);
        bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        if (m_registered)
            bus.interface()->unregisterService(serviceName);
    }
    QDBusConnection::disconnectFromBus(connectionName);
    // Deleted on its own thread as the thread ends.
    m_service->deleteLater();
    m_thread.quit();
    m_thread.wait();
}

QStringList StandInStatusNotifierWatcher::items() const {
    return m_service->registeredStatusNotifierItems();
}

QStringList StandInStatusNotifierWatcher::Service::registeredStatusNotifierItems() const {
    const QMutexLocker locker(&m_lock);
    return m_items;
}

void StandInStatusNotifierWatcher::Service::RegisterStatusNotifierItem(const QString& service) {
    const QMutexLocker locker(&m_lock);
    m_items.append(service);
}
