#include <CommonKit/Completion.h>
#include <CommonKit/LogKit.h>
#include <Shared/InterProcess/ProcessHandle.h>

#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <MainApp/Platform/ChildProcess.h>
#include <MainApp/Platform/DesktopLinkLauncher.h>
#include <algorithm>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory desktopLinkLauncherLog{QStringLiteral("Links")};

} // namespace

// Watched through its pidfd, which turns readable as the opener ends; the opener is reaped here then.
struct DesktopLinkLauncher::Running {
    Running(ProcessHandle started, QString linkScheme)
        : process(std::move(started))
        , scheme(std::move(linkScheme)) {}

    ProcessHandle process;
    QString scheme;
    std::shared_ptr<CommonKit::Completion<bool>> outcome = std::make_shared<CommonKit::Completion<bool>>();
    QTimer patience;
    // A child of the launcher, deleted on a later turn once the opener has ended.
    QSocketNotifier* ended = nullptr;
};

DesktopLinkLauncher::DesktopLinkLauncher(QString program, std::chrono::milliseconds patience, QObject* parent)
    : QObject(parent)
    , m_program(std::move(program))
    , m_patience(patience) {}

DesktopLinkLauncher::~DesktopLinkLauncher() {
    // Closing a pidfd leaves its process running; the system reaps it once this program has ended.
    for (const std::unique_ptr<Running>& running : m_running)
        running->outcome->resolve(false);
}

QCoro::Task<bool> DesktopLinkLauncher::open(QUrl url) {
    const QString scheme = url.scheme();
    const QString program = QStandardPaths::findExecutable(m_program);
    if (program.isEmpty()) {
        CommonKit::logWarning(QStringLiteral("No desktop opener (") + m_program +
                                  QStringLiteral(") is installed: nothing opens a ") + scheme +
                                  QStringLiteral(" link"),
                              desktopLinkLauncherLog);
        co_return false;
    }
    QString error;
    std::optional<ProcessHandle> started = ChildProcess::spawn(program, {url.toString(QUrl::FullyEncoded)},
                                                               ChildProcess::Output::discarded, &error);
    if (!started) {
        CommonKit::logWarning(QStringLiteral("The desktop opener could not be started for a ") + scheme +
                                  QStringLiteral(" link: ") + error,
                              desktopLinkLauncherLog);
        co_return false;
    }
    auto running = std::make_unique<Running>(std::move(*started), scheme);
    const std::shared_ptr<CommonKit::Completion<bool>> outcome = running->outcome;
    running->ended = new QSocketNotifier(running->process.fd(), QSocketNotifier::Read, this);
    connect(running->ended, &QSocketNotifier::activated, this,
            [this, watched = running.get()] { openerEnded(watched); });
    running->patience.setSingleShot(true);
    connect(&running->patience, &QTimer::timeout, this, [outcome, scheme] {
        if (outcome->resolve(true))
            CommonKit::logInfo(QStringLiteral("The desktop opener still runs the program it started for a ") +
                                   scheme + QStringLiteral(" link"),
                               desktopLinkLauncherLog);
    });
    running->patience.start(m_patience);
    m_running.push_back(std::move(running));
    co_return co_await CommonKit::awaitCompletion(outcome);
}

void DesktopLinkLauncher::openerEnded(const Running* watched) {
    const auto running =
        std::find_if(m_running.begin(), m_running.end(),
                     [watched](const std::unique_ptr<Running>& entry) { return entry.get() == watched; });
    if (running == m_running.end())
        return;
    const std::optional<ProcessHandle::Exit> exit = (*running)->process.reap();
    const bool opened = exit && exit->isClean();
    if (!opened && !(*running)->outcome->isSettled())
        CommonKit::logWarning(
            QStringLiteral("The desktop opener started no program for a %1 link (%2)")
                .arg((*running)->scheme, exit ? exit->description() : QStringLiteral("its end was not told")),
            desktopLinkLauncherLog);
    (*running)->outcome->resolve(opened);
    // This runs inside the notifier's own signal.
    (*running)->ended->setEnabled(false);
    (*running)->ended->deleteLater();
    m_running.erase(running);
}

} // namespace OrvoKeyboard
