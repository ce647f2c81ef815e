#include "ForeignBusClient.h"

#include <Shared/InterProcess/InterProcessChannel.h>

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QTest>

using OrvoKeyboard::InterProcessChannel;

ForeignBusClient::ForeignBusClient(const QString& connectionName)
    : m_connectionName(connectionName)
    , m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName)) {}

ForeignBusClient::ForeignBusClient(const QString& connectionName, QDBusConnection connection)
    : m_connectionName(connectionName)
    , m_connection(std::move(connection)) {}

ForeignBusClient::~ForeignBusClient() {
    QDBusConnection::disconnectFromBus(m_connectionName);
}

bool ForeignBusClient::post(const QString& name, const QStringList& object, const QVariantMap& userInfo) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        InterProcessChannel::busName(InterProcessChannel::Role::helperApplication),
        InterProcessChannel::objectPath, InterProcessChannel::interfaceName, QStringLiteral("Post"));
    message.setArguments({name, object, userInfo});
    const QDBusPendingCall call = m_connection.asyncCall(message);
    return QTest::qWaitFor([&call] { return call.isFinished(); }, 20000);
}
