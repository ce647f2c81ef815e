#include <CommonKit/LogKit.h>

#include <QCoroSignal>
#include <QDeadlineTimer>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <MainApp/Platform/DesktopLinkLauncher.h>
#include <algorithm>

namespace OrvoKeyboard {

namespace {

const CommonKit::LogCategory desktopLinkLauncherLog{QStringLiteral("Links")};

} // namespace

DesktopLinkLauncher::DesktopLinkLauncher(QString program, std::chrono::milliseconds patience, QObject* parent)
    : QObject(parent)
    , m_program(std::move(program))
    , m_patience(patience) {}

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
    auto* process = new QProcess(this);
    process->setProgram(program);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // An opener that ended goes on a later turn, once its outcome has been read.
    connect(process, &QProcess::stateChanged, process, [process](QProcess::ProcessState state) {
        if (state == QProcess::NotRunning)
            process->deleteLater();
    });

    const QPointer<QProcess> watched(process);
    const QDeadlineTimer deadline(m_patience);
    // A process that never ran failed to start; its error follows its state's change.
    bool ran = false;
    process->start();
    while (watched && watched->state() != QProcess::NotRunning) {
        ran = ran || watched->state() == QProcess::Running;
        // The state comes with the signal's private tag.
        const auto changed =
            co_await qCoro(watched.data(), &QProcess::stateChanged,
                           std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
        if (!changed) {
            CommonKit::logInfo(QStringLiteral("The desktop opener still runs the program it started for a ") +
                                   scheme + QStringLiteral(" link"),
                               desktopLinkLauncherLog);
            co_return true;
        }
        ran = ran || std::get<0>(*changed) == QProcess::Running;
    }
    if (!watched || !ran) {
        CommonKit::logWarning(QStringLiteral("The desktop opener could not be started for a ") + scheme +
                                  QStringLiteral(" link"),
                              desktopLinkLauncherLog);
        co_return false;
    }
    if (watched->exitStatus() != QProcess::NormalExit || watched->exitCode() != 0) {
        CommonKit::logWarning(
            QStringLiteral("The desktop opener started no program for a %1 link (status %2)")
                .arg(scheme)
                .arg(watched->exitStatus() == QProcess::NormalExit ? watched->exitCode() : -1),
            desktopLinkLauncherLog);
        co_return false;
    }
    co_return true;
}

} // namespace OrvoKeyboard
