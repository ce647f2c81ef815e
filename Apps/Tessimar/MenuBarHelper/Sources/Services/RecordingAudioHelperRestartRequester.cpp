#include "RecordingAudioHelperRestartRequester.h"

#include <CommonKit/LogKit.h>
#include <Shared/Config/AppConfig.h>
#include <Shared/InterProcess/InterProcessChannel.h>
#include <Shared/InterProcess/RecordingAudioHelperRestartRequest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QTimer>

namespace OrvoKeyboardHelper {

namespace {

const CommonKit::LogCategory recordingAudioHelperRestartRequesterLog{QStringLiteral("MenuBarState")};

} // namespace

RecordingAudioHelperRestartRequester::RecordingAudioHelperRestartRequester(Dependencies dependencies)
    : m_dependencies(std::move(dependencies)) {}

bool RecordingAudioHelperRestartRequester::mainAppOwnsItsBusName() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<bool> registered = bus.interface()->isServiceRegistered(
        OrvoKeyboard::InterProcessChannel::busName(OrvoKeyboard::InterProcessChannel::Role::mainApplication));
    return registered.isValid() && registered.value();
}

void RecordingAudioHelperRestartRequester::request() {
    const bool persisted = persistRequest();
    if (!persisted)
        CommonKit::logError(QStringLiteral("Unable to persist audio Helper restart request"),
                            recordingAudioHelperRestartRequesterLog);
    m_dependencies.postToMainApp(OrvoKeyboard::AppConfig::restartMenuBarHelperForAudioNotification());
    // Without the stored request a freshly launched main program would not know to replace the helper.
    if (persisted && !m_dependencies.mainAppIsRunning())
        launchMainApp();
    QTimer::singleShot(quitDelay, QCoreApplication::instance(), m_dependencies.quit);
}

bool RecordingAudioHelperRestartRequester::persistRequest() {
    const std::shared_ptr<CommonSettings::UserDefaults>& defaults = m_dependencies.sharedDefaults;
    if (!defaults)
        return false;
    defaults->set(true, OrvoKeyboard::RecordingAudioHelperRestartRequest::key);
    // A write that could not reach the file is still held in memory; only a confirmed one counts.
    return defaults->synchronize();
}

void RecordingAudioHelperRestartRequester::launchMainApp() {
    const std::optional<QUrl> mainApp = m_dependencies.findMainApp();
    if (!mainApp)
        return;
    QProcess process;
    process.setProgram(mainApp->toLocalFile());
    process.setStandardInputFile(QProcess::nullDevice());
    if (!process.startDetached())
        CommonKit::logError(QStringLiteral("Failed to launch Main App for audio Helper recovery: ") +
                                process.errorString(),
                            recordingAudioHelperRestartRequesterLog);
}

} // namespace OrvoKeyboardHelper
