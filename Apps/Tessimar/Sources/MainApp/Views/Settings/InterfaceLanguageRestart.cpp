#include <CommonKit/CancellationToken.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/Sleep.h>
#include <CommonKit/TaskLauncher.h>
#include <Shared/InterProcess/ProcessHandle.h>
#include <Shared/InterProcess/RunningHelperProcesses.h>

#include <QCoreApplication>
#include <QProcess>

#include <MainApp/Views/Settings/InterfaceLanguageRestart.h>
#include <csignal>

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
        m_collaborators.start = [](const QString& program, const QStringList& arguments, QString* error) {
            QProcess process;
            process.setProgram(program);
            process.setArguments(arguments);
            if (process.startDetached())
                return true;
            *error = process.errorString();
            return false;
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

void InterfaceLanguageRestart::restartApp() {
    CommonKit::logInfo(QStringLiteral("Restarting app for language change"), interfaceLanguageRestartLog);
    for (const std::shared_ptr<ProcessHandle>& helper : m_collaborators.runningHelpers()) {
        // The helper's quit path runs on SIGTERM; a helper that ended meanwhile is not mentioned.
        if (helper->signal(SIGTERM))
            CommonKit::logInfo(
                QStringLiteral("Terminated Helper for language change: %1").arg(qint64(helper->pid())),
                interfaceLanguageRestartLog);
    }
    QString error;
    if (!m_collaborators.start(m_collaborators.program, {relaunchArgument}, &error)) {
        CommonKit::logError(QStringLiteral("Failed to restart app: ") + error, interfaceLanguageRestartLog);
        return;
    }
    // Launched on the application, not on this page: the program ends though the page goes first.
    CommonKit::launch(QCoreApplication::instance(),
                      [sleep = m_collaborators.sleep, quit = m_collaborators.quit](
                          CommonKit::CancellationToken token) { return quitAfterDelay(sleep, quit, token); });
}

QCoro::Task<> InterfaceLanguageRestart::quitAfterDelay(Sleep sleep, std::function<void()> quit,
                                                       CommonKit::CancellationToken token) {
    try {
        co_await sleep(quitDelay, token);
    } catch (const CommonKit::CancelledError&) {
        // A wait that ends early ends the program at once.
    }
    quit();
}

void InterfaceLanguageRestart::setShowRestartAlert(bool shown) {
    if (shown == m_showRestartAlert)
        return;
    m_showRestartAlert = shown;
    Q_EMIT showRestartAlertChanged();
}

} // namespace OrvoKeyboard
