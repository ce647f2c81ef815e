#pragma once

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace TestSupport {

// Watches a session bus as dbus-monitor sees it: every method call between any two clients, with its
// string arguments in order. A test of two real programs reads what they told each other without being
// either of them. Stopped on destruction.
class BusMonitor {
public:
    struct Call {
        QString sender;
        QString destination;
        QString interface;
        QString member;
        // Every string argument in the order dbus-monitor printed it (nested ones included).
        QStringList strings;
    };

    // On the session bus, or on the bus at `address`.
    explicit BusMonitor(const std::optional<QString>& address = std::nullopt);
    ~BusMonitor();
    BusMonitor(const BusMonitor&) = delete;
    BusMonitor& operator=(const BusMonitor&) = delete;

    // Whether it watches (it has seen its own connection come up).
    bool isRunning() const { return m_running; }

    // The calls seen so far.
    QList<Call> calls();
    // The names of the notifications posted to the owner of `busName` (InterProcessChannel's "Post").
    QStringList posts(const QString& busName);
    // Runs the event loop until `busName` was posted `name` at least `count` times in all.
    bool waitForPost(const QString& busName, const QString& name, int count = 1,
                     std::chrono::milliseconds limit = std::chrono::seconds(60));

private:
    void read();

    QProcess m_process;
    QByteArray m_pending;
    QList<Call> m_calls;
    std::optional<Call> m_current;
    bool m_running = false;
};

} // namespace TestSupport
