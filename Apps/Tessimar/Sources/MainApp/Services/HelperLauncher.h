#pragma once

#include <CommonKit/TaskLauncher.h>
#include <CommonSettings/UserDefaults.h>
#include <Shared/InterProcess/HelperExecutable.h>
#include <Shared/InterProcess/ProcessHandle.h>
#include <Shared/InterProcess/RunningHelperProcesses.h>

#include <QObject>
#include <QString>

#include <MainApp/Services/HelperAudioProcessFence.h>
#include <MainApp/Services/HelperPresence.h>
#include <MainApp/Services/HelperProcessWatch.h>
#include <MainApp/Services/HelperRestartBudget.h>
#include <MainApp/Services/OrphanedOutputRecovery.h>
#include <functional>
#include <memory>
#include <optional>

namespace OrvoKeyboard {

class MainAppTerminationCoordinator;

// The helper's lifetime as the main program owns it: launches the helper in the background unless one
// runs or the program is quitting, restarts it (every helper process stopped behind the short fence, then
// a fresh one) when its audio capture needs a new process or key detection found it unresponsive, and
// honours the audio-restart flag the helper leaves in the shared defaults. At most one restart runs; a
// quit cancels it, and a launch that completes after the quit began is asked to end. Once watching, it
// holds every helper process it launches or finds and tells its presence whenever that may have changed.
// Every end of a helper is logged with how it ended (of a helper that is not this program's child only
// that it ended). When no helper runs and none is coming after an end that nobody asked for (neither the
// user, through the helper's Quit, nor this program, by its quit or its restart), a helper is launched
// again at once, whoever started the one that ended, at most three times a minute. While no helper watches
// the outputs (none runs, or the one that runs could not prepare its store), the output a helper left
// muted is given back here, before a helper is launched again, until a helper owns the output-recovery
// bus name; a launch waits for a recovery pass that runs. Main thread only.
class HelperLauncher : public QObject {
    Q_OBJECT

public:
    // A started helper: its pid, and the handle that holds it when the start made one.
    struct Started {
        qint64 processIdentifier = 0;
        std::shared_ptr<ProcessHandle> process;
    };
    // Starts the executable; nothing, with `error` set, when it could not be started. Default: a child of
    // this program in a session of its own, with no arguments, the program's environment and no standard
    // input, held from its start.
    using Start = std::function<std::optional<Started>(const QString& path, QString* error)>;

    struct Collaborators {
        // The App Group suite; default AppConfig::sharedDefaults().
        std::shared_ptr<CommonSettings::UserDefaults> defaults;
        // Default: HelperExecutable::find().
        std::function<std::optional<HelperExecutable::Location>()> locate;
        // The helper processes the fences stop and the launch looks for; default RunningHelperProcesses().
        std::optional<RunningHelperProcesses> helpers;
        // A start given here makes no child of this program: its helpers are watched, but how they end
        // is unknown.
        Start start;
        // The restart fence's and the restart bound's clock and the fence's wait; defaults as the fence's.
        HelperAudioProcessFence::Now now;
        HelperAudioProcessFence::Sleep sleep;
        OrphanedOutputRecovery::Collaborators recovery;
    };

    HelperLauncher(MainAppTerminationCoordinator& termination, Collaborators collaborators = {},
                   QObject* parent = nullptr);

    // The restart flag is set: restarts for "pending audio recovery request" and answers true; else false.
    // The flag is removed only by a restart that confirmed no helper was left.
    bool consumePendingRecordingAudioHelperRestart(const QString& reason);
    // Follows the helper processes and the helper's bus names from now on (a preview never does). A quit
    // mark that names no running helper is dropped, and what the journal owes is given back unless a
    // running helper watches the outputs.
    void startWatching();
    void restartMenuBarHelper(const QString& reason);
    void launchMenuBarHelper();

    bool isRestarting() const { return m_restartTask.has_value(); }
    // The quit began: the running restart is cancelled and launches nothing.
    void cancelRestart();

    const RunningHelperProcesses& helpers() const { return m_helpers; }
    // Whether a helper runs or this launcher is bringing one up again (also after a recovery pass).
    HelperPresence& presence() { return m_presence; }
    const OrphanedOutputRecovery& outputRecovery() const { return m_recovery; }

Q_SIGNALS:
    // A restart ended (true when it confirmed no helper was left).
    void restartFinished(bool confirmed);

private:
    QCoro::Task<> restart(QString reason, CommonKit::CancellationToken token);
    // Whether a helper runs now or is on its way.
    bool launch();
    void launchCompleted(const QUuid& launch, const std::optional<Started>& started, const QString& error);
    void helperEnded(qint64 processIdentifier, const std::optional<ProcessHandle::Exit>& exit);
    void restartAfterUnexpectedEnd(const QString& ended);
    bool isHelperPresent() const;
    // Gives back what the journal owes unless a helper watches the outputs or the program quits.
    void recoverUnlessWatched();
    quint64 now() const;

    MainAppTerminationCoordinator& m_termination;
    std::shared_ptr<CommonSettings::UserDefaults> m_defaults;
    std::function<std::optional<HelperExecutable::Location>()> m_locate;
    RunningHelperProcesses m_helpers;
    const bool m_startsChildren;
    Start m_start;
    HelperAudioProcessFence::Now m_now;
    HelperAudioProcessFence::Sleep m_sleep;
    std::optional<CommonKit::TaskHandle> m_restartTask;
    HelperProcessWatch m_watch;
    HelperPresence m_presence;
    HelperRestartBudget m_restarts;
    OrphanedOutputRecovery m_recovery;
    bool m_launchAfterRecovery = false;
};

} // namespace OrvoKeyboard
