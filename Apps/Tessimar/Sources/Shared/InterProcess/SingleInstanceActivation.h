#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <chrono>

namespace OrvoKeyboard {

// One instance of a program per session: the first to own its well-known bus name runs; a later start
// finds the name owned, asks the running instance to become active with a "Reopen" call and ends. The
// call carries nothing and asks for nothing but activation, so any sender may make it.
class SingleInstanceActivation : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.orvokeyboard.Activation")

public:
    enum class Outcome {
        // This process owns the name now.
        primary,
        // Another instance owns it and was asked to become active.
        activatedRunning,
        // Neither: no bus, or the name could be neither owned nor reached.
        failed
    };

    static inline const QString objectPath = QStringLiteral("/org/orvokeyboard/Activation");
    static inline const QString interfaceName = QStringLiteral("org.orvokeyboard.Activation");

    // `replyTimeout` bounds the wait for the running instance's answer to "Reopen"; the call has left by
    // then, so the running instance hears it even when this process ends first.
    explicit SingleInstanceActivation(QString busName,
                                      QDBusConnection connection = QDBusConnection::sessionBus(),
                                      std::chrono::milliseconds replyTimeout = std::chrono::seconds(5),
                                      QObject* parent = nullptr);
    ~SingleInstanceActivation() override;

    // Owns the name, or asks its owner to become active; an owner that ends meanwhile is replaced.
    Outcome claim();
    // Waits, at most `limit`, until nobody owns the name; true when it is free. A program started by the
    // one it replaces gives that one the time to end before claiming.
    bool waitForRelease(std::chrono::milliseconds limit);

    QString busName() const { return m_busName; }

Q_SIGNALS:
    // Another start of the program, or the other program, asked this one to become active.
    void reopenRequested();

public Q_SLOTS:
    Q_SCRIPTABLE void Reopen();

private:
    QString m_busName;
    QDBusConnection m_connection;
    std::chrono::milliseconds m_replyTimeout;
    bool m_objectRegistered = false;
    bool m_ownsName = false;
};

} // namespace OrvoKeyboard
