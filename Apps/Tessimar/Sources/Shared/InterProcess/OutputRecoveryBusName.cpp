#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/InterProcess/OutputRecoveryBusName.h>

#include <QDBusConnectionInterface>
#include <QDBusReply>

namespace OrvoKeyboard::OutputRecoveryBusName {

QString beside(const QString& helperBusName) {
    return helperBusName + QStringLiteral(".OutputRecovery");
}

bool claim(QDBusConnection bus) {
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus.interface()->registerService(
        beside(InterProcessChannel::busName(InterProcessChannel::Role::helperApplication)),
        QDBusConnectionInterface::QueueService, QDBusConnectionInterface::DontAllowReplacement);
    return reply.isValid() && reply.value() != QDBusConnectionInterface::ServiceNotRegistered;
}

} // namespace OrvoKeyboard::OutputRecoveryBusName
