#pragma once

#include <TessimarCore/Services/KeyboardSession/ContinuousDictationStore.h>

#include <QByteArray>
#include <QDateTime>
#include <QProcess>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

// Stores of the keyboard session tests, each in a group of its own, and the second process that shares one.
namespace KeyboardSessionTesting {

// A wall clock that moves only when a test moves it; safe from any thread.
class ManualClock {
public:
    ManualClock();
    QDateTime now() const;
    void set(const QDateTime& now);
    void advanceMs(qint64 milliseconds);
    std::function<QDateTime()> function() const;

private:
    struct State {
        mutable std::mutex lock;
        QDateTime now;
    };
    std::shared_ptr<State> m_state;
};

// A group identifier no other test uses.
QString freshGroupId(const QString& name);

// A store of a fresh group on `clock`, its configuration completed by `adjust`.
std::unique_ptr<TessimarCore::ContinuousDictationStore>
makeStore(const QString& name, const ManualClock& clock,
          const std::function<void(TessimarCore::ContinuousDictationStore::Configuration&)>& adjust = {});

// A group container path as the store makes it.
QString containerOf(const QString& groupId);

// The second process (tests/Child/KeyboardSessionChild.cpp) on a group: it answers one line per command
// (see there). Killed with the object.
class ChildProcess {
public:
    explicit ChildProcess(const QStringList& arguments,
                          const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    ~ChildProcess();

    // Sends a command line and waits for the child's next reply line.
    QByteArray request(const QByteArray& command);
    // Sends a line without waiting.
    void send(const QByteArray& command);
    // The next reply line (empty after 60 s without one).
    QByteArray nextLine();
    // Waits for the child to end; its exit code, or -1 when it crashed or stopped on its own abort.
    int finish();
    QByteArray standardError();

private:
    QProcess m_process;
    QByteArray m_pending;
};

} // namespace KeyboardSessionTesting
