#include <CommonKit/LogKit.h>
#include <Shared/InterProcess/SingleInstanceActivation.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QTimer>

namespace OrvoKeyboard {
namespace {

const CommonKit::LogCategory singleInstanceActivationLog{QStringLiteral("InterProcess")};

} // namespace

SingleInstanceActivation::SingleInstanceActivation(QString busName, QDBusConnection connection,
                                                   std::chrono::milliseconds replyTimeout, QObject* parent)
    : QObject(parent)
    , m_busName(std::move(busName))
    , m_connection(std::move(connection))
    , m_replyTimeout(replyTimeout) {}

SingleInstanceActivation::~SingleInstanceActivation() {
    if (m_objectRegistered)
        m_connection.unregisterObject(objectPath);
    if (m_ownsName)
        m_connection.unregisterService(m_busName);
}

SingleInstanceActivation::Outcome SingleInstanceActivation::claim() {
    if (!m_connection.isConnected()) {
        CommonKit::logError(QStringLiteral("No session bus; cannot tell whether another instance runs"),
                            singleInstanceActivationLog);
        return Outcome::failed;
    }
    if (!m_objectRegistered) {
        m_objectRegistered =
            m_connection.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
        if (!m_objectRegistered) {
            CommonKit::logError(QStringLiteral("Cannot export the activation object on the session bus"),
                                singleInstanceActivationLog);
            return Outcome::failed;
        }
    }
    // Twice: the owner found by the first try may end before it hears the call.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_connection.registerService(m_busName)) {
            m_ownsName = true;
            return Outcome::primary;
        }
        QDBusMessage call =
            QDBusMessage::createMethodCall(m_busName, objectPath, interfaceName, QStringLiteral("Reopen"));
        call.setAutoStartService(false);
        const QDBusMessage reply = m_connection.call(call, QDBus::Block, int(m_replyTimeout.count()));
        if (reply.type() == QDBusMessage::ReplyMessage) {
            CommonKit::logInfo(QStringLiteral("Another instance runs; asked it to become active"),
                               singleInstanceActivationLog);
            return Outcome::activatedRunning;
        }
        // An owner busy past the time limit (in its first store open) still has the call queued and
        // becomes active once it can.
        if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
            reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout")) {
            CommonKit::logInfo(QStringLiteral("Another instance runs and will become active once it can"),
                               singleInstanceActivationLog);
            return Outcome::activatedRunning;
        }
    }
    CommonKit::logError(QStringLiteral("Cannot own the bus name nor reach its owner"),
                        singleInstanceActivationLog);
    return Outcome::failed;
}

bool SingleInstanceActivation::waitForRelease(std::chrono::milliseconds limit) {
    QDBusConnectionInterface* bus = m_connection.isConnected() ? m_connection.interface() : nullptr;
    if (!bus)
        return false;
    QDBusServiceWatcher watcher(m_busName, m_connection, QDBusServiceWatcher::WatchForUnregistration);
    QEventLoop loop;
    QTimer limitTimer;
    limitTimer.setSingleShot(true);
    connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, &loop, &QEventLoop::quit);
    connect(&limitTimer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Asked once the watcher listens, so a release in between is not missed.
    if (!bus->isServiceRegistered(m_busName))
        return true;
    limitTimer.start(limit);
    loop.exec();
    const bool released = !bus->isServiceRegistered(m_busName);
    if (!released)
        CommonKit::logInfo(QStringLiteral("The previous instance still runs"), singleInstanceActivationLog);
    return released;
}

void SingleInstanceActivation::Reopen() {
    Q_EMIT reopenRequested();
}

} // namespace OrvoKeyboard
