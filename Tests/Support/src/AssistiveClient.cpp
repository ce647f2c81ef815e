#include <TestSupport/AssistiveClient.h>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>

namespace TestSupport {

bool AssistiveClient::start() {
    const QDBusReply<QString> address = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
    if (!address.isValid())
        return false;
    m_bus = QDBusConnection::connectToBus(
        address.value(), QStringLiteral("assistive-client-%1").arg(QCoreApplication::applicationPid()));
    QDBusMessage registration = QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
        QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("RegisterEvent"));
    registration << QStringLiteral("object:state-changed:focused") << QStringList() << QString();
    return m_bus.isConnected() && m_bus.call(registration).type() == QDBusMessage::ReplyMessage;
}

} // namespace TestSupport
