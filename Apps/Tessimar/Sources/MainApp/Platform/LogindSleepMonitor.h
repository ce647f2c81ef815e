#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace OrvoKeyboard {

// The system's sleep and wake, as logind announces them: "PrepareForSleep" of org.freedesktop.login1's
// manager, true just before the system sleeps and false once it woke. Only the owner of logind's name is
// heard. The connection is the system bus unless a test gives another. Main thread only.
class LogindSleepMonitor : public QObject {
    Q_OBJECT

public:
    static inline const QString service = QStringLiteral("org.freedesktop.login1");
    static inline const QString path = QStringLiteral("/org/freedesktop/login1");
    static inline const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
    static inline const QString signalName = QStringLiteral("PrepareForSleep");

    explicit LogindSleepMonitor(QDBusConnection connection = QDBusConnection::systemBus(),
                                QObject* parent = nullptr);
    ~LogindSleepMonitor() override;

    // Whether the bus took the subscription (false without a bus).
    bool isListening() const { return m_listening; }

Q_SIGNALS:
    void willSleep();
    void didWake();

private Q_SLOTS:
    void prepareForSleep(bool start);

private:
    QDBusConnection m_connection;
    bool m_listening = false;
};

} // namespace OrvoKeyboard
