#include <CommonKit/LogKit.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>

#include <QDBusConnectionInterface>

namespace OrvoKeyboard {
namespace {

const CommonKit::LogCategory interProcessChannelLog{QStringLiteral("InterProcess")};

} // namespace

QString InterProcessChannel::busNameForIdentifier(const QString& bundleIdentifier) {
    QStringList elements;
    for (QString element : bundleIdentifier.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        for (QChar& character : element) {
            const bool allowed = (character >= QLatin1Char('a') && character <= QLatin1Char('z')) ||
                                 (character >= QLatin1Char('A') && character <= QLatin1Char('Z')) ||
                                 (character >= QLatin1Char('0') && character <= QLatin1Char('9')) ||
                                 character == QLatin1Char('_');
            if (!allowed)
                character = QLatin1Char('_');
        }
        if (element.front().isDigit())
            element.prepend(QLatin1Char('_'));
        elements.append(element);
    }
    while (elements.size() < 2)
        elements.prepend(QStringLiteral("org"));
    return elements.join(QLatin1Char('.'));
}

QString InterProcessChannel::busName(Role role) {
    return busNameForIdentifier(role == Role::mainApplication ? AppConfig::mainAppBundleId()
                                                              : AppConfig::menuBarHelperBundleId());
}

InterProcessChannel::InterProcessChannel(Role role, QDBusConnection connection, QObject* parent)
    : QObject(parent)
    , m_role(role)
    , m_connection(std::move(connection)) {
    if (!m_connection.isConnected()) {
        CommonKit::logError(QStringLiteral("No session bus; the other program cannot be reached"),
                            interProcessChannelLog);
        return;
    }
    if (!m_connection.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots)) {
        CommonKit::logError(QStringLiteral("Cannot export the notification object on the session bus"),
                            interProcessChannelLog);
        return;
    }
    m_registered = m_connection.registerService(busName(role));
    if (!m_registered)
        CommonKit::logError(QStringLiteral("Cannot own this program's bus name; is it already running?"),
                            interProcessChannelLog);
}

InterProcessChannel::~InterProcessChannel() {
    if (!m_connection.isConnected())
        return;
    m_connection.unregisterObject(objectPath);
    if (m_registered)
        m_connection.unregisterService(busName(m_role));
}

QString InterProcessChannel::peerBusName() const {
    return busName(m_role == Role::mainApplication ? Role::helperApplication : Role::mainApplication);
}

bool InterProcessChannel::post(const QString& name, const std::optional<QString>& object,
                               const QVariantMap& userInfo) {
    if (!m_connection.isConnected())
        return false;
    QDBusMessage message =
        QDBusMessage::createMethodCall(peerBusName(), objectPath, interfaceName, QStringLiteral("Post"));
    message.setArguments({name, object ? QStringList{*object} : QStringList{}, userInfo});
    message.setAutoStartService(false);
    return m_connection.send(message);
}

void InterProcessChannel::Post(const QString& name, const QStringList& object, const QVariantMap& userInfo,
                               const QDBusMessage& message) {
    QDBusConnectionInterface* bus = m_connection.interface();
    const QString peer = peerBusName();
    // Only the current owner of the peer's name is heard; anyone else on the bus is ignored.
    if (!bus || message.service().isEmpty() || bus->serviceOwner(peer).value() != message.service()) {
        CommonKit::logWarning(
            QStringLiteral("Ignored a notification from a sender that is not the other program"),
            interProcessChannelLog);
        return;
    }
    if (object.size() > 1) {
        CommonKit::logWarning(QStringLiteral("Ignored a notification with more than one object"),
                              interProcessChannelLog);
        return;
    }
    Q_EMIT received(name, object.isEmpty() ? std::nullopt : std::optional<QString>(object.first()), userInfo);
}

} // namespace OrvoKeyboard
