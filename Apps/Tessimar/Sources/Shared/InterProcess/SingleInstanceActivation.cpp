#include <CommonKit/LogKit.h>
#include <Shared/InterProcess/SingleInstanceActivation.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace OrvoKeyboard {
namespace {

const CommonKit::LogCategory category{QStringLiteral("InterProcess")};

constexpr int reopenTimeoutMs = 5000;

} // namespace

SingleInstanceActivation::SingleInstanceActivation(QString busName, QDBusConnection connection,
                                                   QObject* parent)
    : QObject(parent)
    , m_busName(std::move(busName))
    , m_connection(std::move(connection)) {}

SingleInstanceActivation::~SingleInstanceActivation() {
    if (m_objectRegistered)
        m_connection.unregisterObject(objectPath);
    if (m_ownsName)
        m_connection.unregisterService(m_busName);
}

SingleInstanceActivation::Outcome SingleInstanceActivation::claim() {
    if (!m_connection.isConnected()) {
        CommonKit::logError(QStringLiteral("No session bus; cannot tell whether another instance runs"),
                            category);
        return Outcome::failed;
    }
    if (!m_objectRegistered) {
        m_objectRegistered =
            m_connection.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
        if (!m_objectRegistered) {
            CommonKit::logError(QStringLiteral("Cannot export the activation object on the session bus"),
                                category);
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
        const QDBusMessage reply = m_connection.call(call, QDBus::Block, reopenTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            CommonKit::logInfo(QStringLiteral("Another instance runs; asked it to become active"), category);
            return Outcome::activatedRunning;
        }
    }
    CommonKit::logError(QStringLiteral("Cannot own the bus name nor reach its owner"), category);
    return Outcome::failed;
}

void SingleInstanceActivation::Reopen() {
    Q_EMIT reopenRequested();
}

} // namespace OrvoKeyboard
