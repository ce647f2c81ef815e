#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace TestSupport {

// A session bus of the test program's own: a dbus-daemon that starts no service on demand, so programs
// on it see only what the test put there. Well-known names on the harness's bus are shared by every test
// program of a run; a test that starts a real program owning them uses one of these instead. Stopped on
// destruction.
class PrivateBus {
public:
    PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    ~PrivateBus();

    bool isRunning() const { return !m_address.isEmpty(); }
    // What DBUS_SESSION_BUS_ADDRESS of a program on this bus holds; empty when the daemon did not start.
    QString address() const { return m_address; }
    // A connection of the test program to this bus, under `name`.
    QDBusConnection connect(const QString& name);

private:
    QTemporaryDir m_folder;
    std::unique_ptr<QProcess> m_daemon;
    QString m_address;
    QStringList m_connectionNames;
};

} // namespace TestSupport
