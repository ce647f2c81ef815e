#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace OrvoKeyboard {

// The named notifications the main program and its helper send each other, over the session bus. Each
// program owns a well-known bus name derived from its bundle identifier; a notification is a message
// addressed to the peer's name (never a broadcast), carrying the notification name, an optional object
// text and its user info, and a received message counts only when its sender owns the peer's well-known
// name. The peer name's owner is followed through the bus's owner-change signals (one lookup at start),
// so that no message costs a blocking bus call on the receiving thread. A message from any other sender
// waits for one asynchronous lookup and is judged by its answer, as are messages that arrive before the
// first answer: the owner-change match is set up asynchronously, so a peer that took its name just after
// the first lookup may be heard from before its change arrives.
class InterProcessChannel : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.orvokeyboard.InterProcess")

public:
    enum class Role { mainApplication, helperApplication };

    static inline const QString objectPath = QStringLiteral("/org/orvokeyboard/InterProcess");
    static inline const QString interfaceName = QStringLiteral("org.orvokeyboard.InterProcess");

    // The well-known bus name of a program: its bundle identifier, with anything a bus name cannot hold
    // replaced by "_".
    static QString busName(Role role);
    static QString busNameForIdentifier(const QString& bundleIdentifier);

    explicit InterProcessChannel(Role role, QDBusConnection connection = QDBusConnection::sessionBus(),
                                 QObject* parent = nullptr);
    ~InterProcessChannel() override;

    Role role() const { return m_role; }
    // Whether this program owns its bus name, so that the peer can reach it.
    bool isRegistered() const { return m_registered; }

    // Sends the notification to the peer; false when the bus cannot take it. A peer that does not run
    // receives nothing. An absent object stays absent for the receiver, apart from an empty one.
    bool post(const QString& name, const std::optional<QString>& object = std::nullopt,
              const QVariantMap& userInfo = {});

Q_SIGNALS:
    void received(const QString& name, const std::optional<QString>& object, const QVariantMap& userInfo);

public Q_SLOTS:
    // The object travels as a list of at most one text, so that absent and empty stay apart.
    Q_SCRIPTABLE void Post(const QString& name, const QStringList& object, const QVariantMap& userInfo,
                           const QDBusMessage& message);

private:
    // A notification held until the peer name's owner is known.
    struct Incoming {
        QString name;
        QStringList object;
        QVariantMap userInfo;
        QString sender;
        QDBusMessage message;
    };

    QString peerBusName() const;
    void trackPeerOwner();
    void lookUpPeerOwner();
    void peerOwnerKnown(const QString& owner);
    void accept(const Incoming& incoming);

    Role m_role;
    QDBusConnection m_connection;
    bool m_registered = false;
    // The unique name owning the peer's bus name, empty when nobody owns it; absent until the first lookup
    // has answered.
    std::optional<QString> m_peerOwner;
    bool m_lookupPending = false;
    bool m_lookupAgain = false;
    QList<Incoming> m_awaitingPeerOwner;
};

} // namespace OrvoKeyboard
