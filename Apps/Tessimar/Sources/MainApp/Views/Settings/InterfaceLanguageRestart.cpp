#include <CommonKit/CancellationToken.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>
#include <CommonKit/TaskLauncher.h>
#include <Shared/InterProcess/ProcessHandle.h>
#include <Shared/InterProcess/RunningHelperProcesses.h>

#include <QCoreApplication>
#include <QProcess>

#include <MainApp/Views/Settings/InterfaceLanguageRestart.h>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory interfaceLanguageRestartLog{QStringLiteral("Settings")};

} // namespace

InterfaceLanguageRestart::InterfaceLanguageRestart(Collaborators collaborators, QObject* parent)
    : QObject(parent)
    , m_collaborators(std::move(collaborators)) {
    if (!m_collaborators.runningHelpers)
        m_collaborators.runningHelpers = [] { return RunningHelperProcesses().list(); };
    if (!m_collaborators.start)
        m_collaborators.start = [](const QString& program, const QStringList& arguments,
                                   QString* error) -> std::optional<qint64> {
            QProcess process;
            process.setProgram(program);
            process.setArguments(arguments);
            qint64 pid = 0;
            if (process.startDetached(&pid))
                return pid;
            *error = process.errorString();
            return std::nullopt;
        };
    if (m_collaborators.program.isEmpty())
        m_collaborators.program = QCoreApplication::applicationFilePath();
    if (!m_collaborators.sleep)
        m_collaborators.sleep = [](std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
            return CommonKit::sleepFor(duration, std::move(token));
        };
    if (!m_collaborators.quit)
        m_collaborators.quit = [] { QCoreApplication::quit(); };
}

void InterfaceLanguageRestart::accept(const QString& language) {
    m_previousLanguage = language;
}

void InterfaceLanguageRestart::languageChanged(const QString& language) {
    // The start-up reads the language from the shared settings; nothing else is written here.
    CommonKit::logInfo(QStringLiteral("Language changed to: ") + language, interfaceLanguageRestartLog);
    if (!m_previousLanguage.isEmpty() && m_previousLanguage != language)
        setShowRestartAlert(true);
}

void InterfaceLanguageRestart::restartLater(const QString& currentLanguage) {
    m_previousLanguage = currentLanguage;
    setShowRestartAlert(false);
}

void InterfaceLanguageRestart::restartNow() {
    setShowRestartAlert(false);
    restartApp();
}

void InterfaceLanguageRestart::dismissRestartFailed() {
    if (!m_showRestartFailedAlert)
        return;
    m_showRestartFailedAlert = false;
    Q_EMIT showRestartFailedAlertChanged();
}

void InterfaceLanguageRestart::restartApp() {
    CommonKit::logInfo(QStringLiteral("Restarting app for language change"), interfaceLanguageRestartLog);
    // The new program comes first: until it runs, the helpers keep dictation going.
    QString error;
    const std::optional<qint64> pid =
        m_collaborators.start(m_collaborators.program, {relaunchArgument}, &error);
    if (!pid) {
        restartFailed(error);
        return;
    }
    // Held from now on, so the check after the wait sees this process and no later one with its pid.
    std::optional<ProcessHandle> started = ProcessHandle::open(pid_t(*pid));
    if (!started) {
        const int reason = errno;
        // A start that names no process ended at once; a signal to pid 0 or -1 would reach others.
        if (*pid <= 0 || reason == ESRCH) {
            restartFailed(QStringLiteral("the new program ended at once"));
            return;
        }
        // Unheld, it would run beside this program, which stays; its pid still names it, a moment after
        // its start.
        ::kill(pid_t(*pid), SIGKILL);
        restartFailed(QStringLiteral("the new program could not be held: ") +
                      QString::fromLocal8Bit(std::strerror(reason)));
        return;
    }
    // Launched on the application, not on this page: the program ends though the page goes first.
    CommonKit::launch(
        QCoreApplication::instance(),
        [restart = QPointer<InterfaceLanguageRestart>(this), collaborators = m_collaborators,
         started = std::make_shared<ProcessHandle>(std::move(*started))](CommonKit::CancellationToken token) {
            return finishRestart(restart, collaborators, started, token);
        });
}

QCoro::Task<> InterfaceLanguageRestart::finishRestart(QPointer<InterfaceLanguageRestart> restart,
                                                      Collaborators collaborators,
                                                      std::shared_ptr<ProcessHandle> started,
                                                      CommonKit::CancellationToken token) {
    try {
        co_await collaborators.sleep(quitDelay, token);
    } catch (const CommonKit::CancelledError&) {
        // A wait that ends early ends the program at once.
    }
    if (started->hasExited()) {
        const QString reason = QStringLiteral("the new program ended before this one");
        if (restart)
            restart->restartFailed(reason);
        else
            CommonKit::logError(QStringLiteral("Failed to restart app: ") + reason,
                                interfaceLanguageRestartLog);
        co_return;
    }
    for (const std::shared_ptr<ProcessHandle>& helper : collaborators.runningHelpers()) {
        // The helper's quit path runs on SIGTERM; a helper that ended meanwhile is not mentioned.
        if (helper->signal(SIGTERM))
            CommonKit::logInfo(
                QStringLiteral("Terminated Helper for language change: %1").arg(qint64(helper->pid())),
                interfaceLanguageRestartLog);
    }
    collaborators.quit();
}

void InterfaceLanguageRestart::restartFailed(const QString& reason) {
    CommonKit::logError(QStringLiteral("Failed to restart app: ") + reason, interfaceLanguageRestartLog);
    if (m_showRestartFailedAlert)
        return;
    m_showRestartFailedAlert = true;
    Q_EMIT showRestartFailedAlertChanged();
}

void InterfaceLanguageRestart::setShowRestartAlert(bool shown) {
    if (shown == m_showRestartAlert)
        return;
    m_showRestartAlert = shown;
    Q_EMIT showRestartAlertChanged();
}

} // namespace OrvoKeyboard
