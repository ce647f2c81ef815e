#pragma once

#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>

// Stands in for the desktop panel's StatusNotifierWatcher on the test's session bus: owns
// "org.kde.StatusNotifierWatcher", says a host is registered and notes every item that registers. It
// answers on a thread and a bus connection of its own, so the program under test may call it while its
// main thread waits.
class StandInStatusNotifierWatcher {
public:
    StandInStatusNotifierWatcher();
    ~StandInStatusNotifierWatcher();

    // Whether it owns the watcher's bus name.
    bool isRegistered() const { return m_registered; }
    // The bus names of the items registered so far, in order.
    QStringList items() const;

    class Service;

private:
    QThread m_thread;
    Service* m_service;
    bool m_registered = false;
};

// The exported object; lives on the watcher's thread.
class StandInStatusNotifierWatcher::Service : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isStatusNotifierHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredStatusNotifierItems)

public:
    bool isStatusNotifierHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList registeredStatusNotifierItems() const;

public Q_SLOTS:
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& service);
    Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString&) {}

private:
    mutable QMutex m_lock;
    QStringList m_items;
};
