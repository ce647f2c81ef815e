#pragma once

#include <Shared/InterProcess/ProcessHandle.h>

#include <QByteArray>
#include <QDBusConnection>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace OrvoKeyboard {

// The helper processes of this user's session that run now, as the main program stops and counts them:
// every process other than this one that runs the helper's executable (its /proc/<pid>/exe, also when the
// file was replaced or removed since it started) on this process's session bus, or owns the helper's bus
// name. A helper of another session (another bus, as a second login or an isolated environment has) talks
// to another main program and is left alone. Each is held through a pidfd
// and confirmed once held, so a pid given to another process after the lookup is never signalled.
// Terminating is SIGTERM (the helper's quit path), forcing SIGKILL; a process has terminated once its
// pidfd is readable. Any thread; it keeps no state between lists.
class RunningHelperProcesses {
public:
    struct Identity {
        // The helper's executable, or nothing to find helpers by their bus name alone.
        std::optional<QString> executablePath;
        QString busName;
    };

    // The helper this program launches (HelperExecutable::find()) and the helper's bus name.
    static Identity helper();

    explicit RunningHelperProcesses(Identity identity = helper(),
                                    QDBusConnection bus = QDBusConnection::sessionBus());

    std::vector<std::shared_ptr<ProcessHandle>> list() const;
    const Identity& identity() const { return m_identity; }
    // The bus the helper's name is looked up on.
    const QDBusConnection& bus() const { return m_bus; }

    // The executable a process runs as /proc shows it, without the mark of a replaced file; nothing when
    // it cannot be read (another user's process, a process that ended).
    static std::optional<QString> executableOf(pid_t pid);

private:
    bool runsExecutable(pid_t pid) const;
    // Runs the executable with `bus` as its session bus.
    bool isThisSessionsHelper(pid_t pid, const QByteArray& bus) const;

    Identity m_identity;
    QDBusConnection m_bus;
};

} // namespace OrvoKeyboard
