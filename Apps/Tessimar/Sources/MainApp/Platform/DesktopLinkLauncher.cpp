#include <CommonKit/Completion.h>
#include <CommonKit/LogKit.h>

#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <MainApp/Platform/DesktopLinkLauncher.h>
#include <memory>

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

    // The first of: the opener's end, its failure to start, the patience, or the launcher's end (which
    // takes its openers along).
    const auto outcome = std::make_shared<CommonKit::Completion<bool>>();
    connect(process, &QProcess::finished, process,
            [process, outcome, scheme](int exitCode, QProcess::ExitStatus exitStatus) {
                const bool opened = exitStatus == QProcess::NormalExit && exitCode == 0;
                if (!opened && !outcome->isSettled())
                    CommonKit::logWarning(
                        QStringLiteral("The desktop opener started no program for a %1 link (status %2)")
                            .arg(scheme)
                            .arg(exitStatus == QProcess::NormalExit ? exitCode : -1),
                        desktopLinkLauncherLog);
                outcome->resolve(opened);
                process->deleteLater();
            });
    connect(process, &QProcess::errorOccurred, process,
            [process, outcome, scheme](QProcess::ProcessError error) {
                if (error != QProcess::FailedToStart)
                    return;
                CommonKit::logWarning(QStringLiteral("The desktop opener could not be started for a ") +
                                          scheme + QStringLiteral(" link"),
                                      desktopLinkLauncherLog);
                outcome->resolve(false);
                process->deleteLater();
            });
    connect(process, &QObject::destroyed, [outcome] { outcome->resolve(false); });
    QTimer::singleShot(m_patience, process, [outcome, scheme] {
        if (outcome->resolve(true))
            CommonKit::logInfo(QStringLiteral("The desktop opener still runs the program it started for a ") +
                                   scheme + QStringLiteral(" link"),
                               desktopLinkLauncherLog);
    });
    process->start();
    co_return co_await CommonKit::awaitCompletion(outcome);
}

} // namespace OrvoKeyboard
