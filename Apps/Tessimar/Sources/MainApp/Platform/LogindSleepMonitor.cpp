#include <MainApp/Platform/LogindSleepMonitor.h>

namespace OrvoKeyboard {

LogindSleepMonitor::LogindSleepMonitor(QDBusConnection connection, QObject* parent)
    : QObject(parent)
    , m_connection(std::move(connection)) {
    if (m_connection.isConnected())
        m_listening = m_connection.connect(service, path, managerInterface, signalName, this,
                                           SLOT(prepareForSleep(bool)));
}

LogindSleepMonitor::~LogindSleepMonitor() {
    if (m_listening)
        m_connection.disconnect(service, path, managerInterface, signalName, this,
                                SLOT(prepareForSleep(bool)));
}

void LogindSleepMonitor::prepareForSleep(bool start) {
    if (start)
        Q_EMIT willSleep();
    else
        Q_EMIT didWake();
}

} // namespace OrvoKeyboard
