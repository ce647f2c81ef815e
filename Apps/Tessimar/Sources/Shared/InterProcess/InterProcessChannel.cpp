#include <CommonKit/LogKit.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QPointer>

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
    trackPeerOwner();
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

void InterProcessChannel::trackPeerOwner() {
    auto* watcher =
        new QDBusServiceWatcher(peerBusName(), m_connection, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                // While a lookup is out its answer decides: a change may be dispatched before or after
                // it, so neither order says which is newer.
                if (!m_lookupPending)
                    m_peerOwner = newOwner;
            });
    lookUpPeerOwner();
}

void InterProcessChannel::lookUpPeerOwner() {
    // A message judged by a lookup sent before it arrived could be refused on an answer older than its
    // sender's ownership: the waiting messages are judged by the next answer instead.
    if (m_lookupPending) {
        m_lookupAgain = true;
        return;
    }
    m_lookupPending = true;
    QDBusMessage lookup = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    lookup.setArguments({peerBusName()});
    auto* answer = new QDBusPendingCallWatcher(m_connection.asyncCall(lookup), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        m_lookupPending = false;
        if (std::exchange(m_lookupAgain, false)) {
            lookUpPeerOwner();
            return;
        }
        // An error is a name nobody owns (or no bus to ask): nothing is heard until an owner appears.
        const QDBusPendingReply<QString> reply = *call;
        peerOwnerKnown(reply.isError() ? QString() : reply.value());
    });
}

void InterProcessChannel::peerOwnerKnown(const QString& owner) {
    m_peerOwner = owner;
    const QPointer<InterProcessChannel> alive(this);
    for (const Incoming& incoming : std::exchange(m_awaitingPeerOwner, {})) {
        accept(incoming);
        // A sender that waits for the answer gets it once its notification was judged, as for one judged
        // at once.
        m_connection.send(incoming.message.createReply());
        // A receiver may end the channel.
        if (!alive)
            return;
    }
}

void InterProcessChannel::Post(const QString& name, const QStringList& object, const QVariantMap& userInfo,
                               const QDBusMessage& message) {
    Incoming incoming{name, object, userInfo, message.service(), message};
    // A sender other than the owner last seen is asked about once: the bus sets up the owner-change match
    // asynchronously, so a peer that took its name just after this program looked can be heard from
    // before (or without) its change arriving. Messages keep their order while they wait.
    if (!m_awaitingPeerOwner.isEmpty() || !m_peerOwner || incoming.sender != *m_peerOwner) {
        message.setDelayedReply(true);
        m_awaitingPeerOwner.append(std::move(incoming));
        lookUpPeerOwner();
        return;
    }
    accept(incoming);
}

void InterProcessChannel::accept(const Incoming& incoming) {
    // Only the current owner of the peer's name is heard; anyone else on the bus is ignored.
    if (incoming.sender.isEmpty() || incoming.sender != *m_peerOwner) {
        CommonKit::logWarning(
            QStringLiteral("Ignored a notification from a sender that is not the other program"),
            interProcessChannelLog);
        return;
    }
    if (incoming.object.size() > 1) {
        CommonKit::logWarning(QStringLiteral("Ignored a notification with more than one object"),
                              interProcessChannelLog);
        return;
    }
    Q_EMIT received(incoming.name,
                    incoming.object.isEmpty() ? std::nullopt
                                              : std::optional<QString>(incoming.object.first()),
                    incoming.userInfo);
}

} // namespace OrvoKeyboard
