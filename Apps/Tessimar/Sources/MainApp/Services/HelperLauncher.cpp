#include <CommonKit/LogKit.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/HelperQuitRequest.h>
#include <Shared/InterProcess/ProcessHandle.h>
#include <Shared/InterProcess/RecordingAudioHelperRestartRequest.h>

#include <MainApp/Platform/ChildProcess.h>
#include <MainApp/Services/HelperLauncher.h>
#include <MainApp/Services/MainAppTerminationCoordinator.h>
#include <csignal>
#include <time.h>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory helperLauncherLog{QStringLiteral("MainApp")};

// A child of this program, so that its end is reaped here and tells how it ended (ChildProcess: a session
// of its own, a fresh signal state, none of this program's descriptors). The handle of its start is the
// one that watches it: a second one opened from its pid could fail and leave it unwatched.
std::optional<HelperLauncher::Started> startChild(const QString& path, QString* error) {
    std::optional<ProcessHandle> child =
        ChildProcess::spawn(path, {}, ChildProcess::Output::inherited, error);
    if (!child)
        return std::nullopt;
    const qint64 processIdentifier = child->pid();
    return HelperLauncher::Started{processIdentifier, std::make_shared<ProcessHandle>(std::move(*child))};
}

quint64 monotonicNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return quint64(now.tv_sec) * 1'000'000'000ULL + quint64(now.tv_nsec);
}

} // namespace

HelperLauncher::HelperLauncher(MainAppTerminationCoordinator& termination, Collaborators collaborators,
                               QObject* parent)
    : QObject(parent)
    , m_termination(termination)
    , m_defaults(collaborators.defaults ? std::move(collaborators.defaults) : AppConfig::sharedDefaults())
    , m_locate(collaborators.locate ? std::move(collaborators.locate) : HelperExecutable::find)
    , m_helpers(collaborators.helpers ? std::move(*collaborators.helpers) : RunningHelperProcesses())
    , m_startsChildren(!collaborators.start)
    , m_start(collaborators.start ? std::move(collaborators.start) : Start(startChild))
    , m_now(std::move(collaborators.now))
    , m_sleep(std::move(collaborators.sleep))
    , m_watch(m_helpers)
    , m_presence([this] { return isHelperPresent(); })
    , m_recovery(std::move(collaborators.recovery)) {
    connect(&m_watch, &HelperProcessWatch::ended, this, &HelperLauncher::helperEnded);
    connect(&m_watch, &HelperProcessWatch::busNameOwnerChanged, &m_presence, &HelperPresence::notifyChanged);
    connect(&m_watch, &HelperProcessWatch::outputWatchChanged, this, [this](bool watched) {
        // However it came (launched here, the desktop's menu entry, autostart, a hand start), a helper that
        // watches the outputs works on the journal itself; one that stopped leaves them to this program.
        if (watched)
            m_recovery.handOver();
        else
            recoverUnlessWatched();
    });
    connect(&m_recovery, &OrphanedOutputRecovery::recovered, this, [this] {
        if (std::exchange(m_launchAfterRecovery, false))
            launch();
        m_presence.notifyChanged();
    });
}

void HelperLauncher::startWatching() {
    m_watch.start();
    QList<qint64> running;
    for (const std::shared_ptr<ProcessHandle>& process : m_helpers.list())
        running.append(process->pid());
    HelperQuitRequest::discardUnlessRunning(m_defaults, running);
    // A helper that ended while no main program watched may have left an output muted; one that runs
    // without watching the outputs (its store could not be prepared) gives nothing back.
    recoverUnlessWatched();
    m_presence.notifyChanged();
}

bool HelperLauncher::isHelperPresent() const {
    return m_restartTask || m_launchAfterRecovery || m_watch.holdsRunningHelper() ||
           !m_helpers.list().empty();
}

void HelperLauncher::recoverUnlessWatched() {
    if (m_termination.isIdle() && !m_watch.outputsWatched())
        m_recovery.recover();
}

quint64 HelperLauncher::now() const {
    return m_now ? m_now() : monotonicNow();
}

bool HelperLauncher::consumePendingRecordingAudioHelperRestart(const QString& reason) {
    if (!RecordingAudioHelperRestartRequest::isPending(m_defaults))
        return false;
    CommonKit::logWarning(QStringLiteral("Consuming pending audio Helper restart request: reason=") + reason,
                          helperLauncherLog);
    restartMenuBarHelper(QStringLiteral("pending audio recovery request"));
    return true;
}

void HelperLauncher::restartMenuBarHelper(const QString& reason) {
    if (!m_termination.isIdle() || m_restartTask)
        return;
    CommonKit::logWarning(QStringLiteral("Restarting Helper: ") + reason, helperLauncherLog);
    m_restartTask = CommonKit::launch(this, [this, reason](CommonKit::CancellationToken token) {
        return restart(reason, std::move(token));
    });
}

QCoro::Task<> HelperLauncher::restart(QString reason, CommonKit::CancellationToken token) {
    const QPointer<HelperLauncher> self(this);
    HelperAudioProcessFence fence(
        HelperAudioProcessFence::Timing::restart(),
        [helpers = m_helpers] { return HelperAudioProcessFence::runningHelpers(helpers); },
        [] { return false; }, m_now, m_sleep);
    const bool confirmed = co_await fence.stopAllAndConfirmQuiescence(token);
    if (!self)
        co_return;
    m_restartTask.reset();
    if (token.isCancelled()) {
        Q_EMIT restartFinished(false);
        co_return;
    }
    if (!confirmed) {
        CommonKit::logError(QStringLiteral("Helper process quiescence could not be confirmed: ") + reason,
                            helperLauncherLog);
    } else if (m_termination.isIdle()) {
        m_defaults->removeObject(RecordingAudioHelperRestartRequest::key);
        m_defaults->synchronize();
        launchMenuBarHelper();
    }
    // The restart no longer stands for a helper: the one it launched does, or none.
    m_presence.notifyChanged();
    Q_EMIT restartFinished(confirmed);
}

void HelperLauncher::cancelRestart() {
    if (m_restartTask)
        m_restartTask->cancel();
}

void HelperLauncher::launchMenuBarHelper() {
    launch();
}

bool HelperLauncher::launch() {
    if (!m_termination.isIdle()) {
        CommonKit::logInfo(QStringLiteral("Skipping Helper launch while main app is terminating"),
                           helperLauncherLog);
        return false;
    }
    CommonKit::logInfo(QStringLiteral("launchMenuBarHelper: expected bundleId=") +
                           AppConfig::menuBarHelperBundleId(),
                       helperLauncherLog);
    if (const auto running = m_helpers.list(); !running.empty()) {
        CommonKit::logInfo(QStringLiteral("Helper already running, skip launch"), helperLauncherLog);
        if (m_watch.isStarted())
            for (const std::shared_ptr<ProcessHandle>& process : running)
                m_watch.watch(process);
        return true;
    }
    // The output recovery this program runs meanwhile has the journal: the helper's own start-up
    // recovery comes after it. What the recovery still watches stays here until the helper watches too.
    if (m_recovery.isRecovering()) {
        CommonKit::logInfo(QStringLiteral("Helper launch waits for the output recovery"), helperLauncherLog);
        m_launchAfterRecovery = true;
        return true;
    }
    const std::optional<HelperExecutable::Location> helper = m_locate();
    if (!helper) {
        CommonKit::logError(QStringLiteral("Helper not found beside the main program or in libexec"),
                            helperLauncherLog);
        return false;
    }
    // An executable carries no identifier of its own to verify; the launch goes ahead as for a bundle
    // that has none.
    // The folder is left out of the log: a path names the user.
    CommonKit::logInfo(QStringLiteral("Launching Helper from ") + helper->label, helperLauncherLog);
    const std::optional<QUuid> launch = m_termination.beginHelperLaunch();
    if (!launch) {
        CommonKit::logInfo(QStringLiteral("Skipping Helper launch because main app termination began"),
                           helperLauncherLog);
        return false;
    }
    // A quit the user asked of an earlier helper is over once another is launched.
    HelperQuitRequest::discard(m_defaults);
    QString error;
    std::optional<Started> started = m_start(helper->path, &error);
    if (started && !started->process)
        if (std::optional<ProcessHandle> process = ProcessHandle::open(pid_t(started->processIdentifier)))
            started->process = std::make_shared<ProcessHandle>(std::move(*process));
    if (started && started->process && m_watch.isStarted())
        m_watch.watch(started->process, m_startsChildren ? HelperProcessWatch::Ownership::child
                                                         : HelperProcessWatch::Ownership::other);
    m_presence.notifyChanged();
    // The completion is handled on a later turn, as the system's launch completion would be.
    QMetaObject::invokeMethod(
        this, [this, id = *launch, started, error] { launchCompleted(id, started, error); },
        Qt::QueuedConnection);
    return started.has_value();
}

void HelperLauncher::launchCompleted(const QUuid& launch, const std::optional<Started>& started,
                                     const QString& error) {
    m_termination.finishHelperLaunch(launch);
    if (!started) {
        CommonKit::logError(QStringLiteral("Failed to launch Helper: ") + error, helperLauncherLog);
        return;
    }
    if (m_termination.isIdle()) {
        CommonKit::logInfo(QStringLiteral("Helper launched successfully: ") +
                               AppConfig::menuBarHelperBundleId(),
                           helperLauncherLog);
        return;
    }
    // The quit began while the helper was starting; it ends the new helper too.
    if (started->process)
        started->process->signal(SIGTERM);
}

void HelperLauncher::helperEnded(qint64 processIdentifier, const std::optional<ProcessHandle::Exit>& exit) {
    // Of a process that is not this program's child nothing tells how it ended.
    const QString how =
        exit ? exit->description() : QStringLiteral("how is unknown: it is not this program's child");
    const QString ended = QStringLiteral(" (") + how + QLatin1Char(')');
    bool restart = false;
    if (HelperQuitRequest::take(m_defaults, processIdentifier))
        CommonKit::logInfo(QStringLiteral("Helper quit as the user asked") + ended, helperLauncherLog);
    else if (!m_termination.isIdle())
        CommonKit::logInfo(QStringLiteral("Helper ended while the main program quits") + ended,
                           helperLauncherLog);
    else if (m_restartTask)
        CommonKit::logInfo(QStringLiteral("Helper ended for its restart") + ended, helperLauncherLog);
    else if (isHelperPresent())
        CommonKit::logWarning(QStringLiteral("Helper ended unexpectedly") + ended +
                                  QStringLiteral("; another helper runs"),
                              helperLauncherLog);
    else
        restart = true;
    // Before a new helper comes: one that cannot prepare its store would never give the output back, and
    // the launch waits for the pass.
    recoverUnlessWatched();
    if (restart)
        restartAfterUnexpectedEnd(QStringLiteral("Helper ended unexpectedly") + ended);
    m_presence.notifyChanged();
}

void HelperLauncher::restartAfterUnexpectedEnd(const QString& ended) {
    if (!m_restarts.take(now())) {
        CommonKit::logWarning(ended + QStringLiteral("; not restarting it: it was restarted %1 times within "
                                                     "a minute")
                                          .arg(HelperRestartBudget::limit),
                              helperLauncherLog);
        return;
    }
    CommonKit::logWarning(ended + QStringLiteral("; restarting it"), helperLauncherLog);
    launch();
}

} // namespace OrvoKeyboard
