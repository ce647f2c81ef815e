#include "MenuBarAppState.h"

#include <AnalyticsKit/Analytics.h>
#include <CommonKit/LogKit.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/Alerts/AlertManager.h>
#include <TessimarCore/Services/Transcription/LLMTranscriptionService.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QDesktopServices>
#include <QPointer>
#include <QTimer>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::AppConfig;
using TessimarCore::AlertAction;
using TessimarCore::AlertContent;
using TessimarCore::AlertManager;
using TessimarCore::AlertType;
using TessimarCore::LocalizedStrings;

namespace {

const CommonKit::LogCategory category{QStringLiteral("MenuBarState")};
const QString minimumVersionFlag = QStringLiteral("min_app_version_macos");
const QString recommendedVersionFlag = QStringLiteral("recommended_app_version_macos");

} // namespace

void MenuBarAppState::checkVersionEnforcement() {
    const auto& analytics = AnalyticsKit::Analytics::shared();
    const AppConfig::VersionStatus status = AppConfig::checkVersionStatus(
        analytics.featureFlagString(minimumVersionFlag), analytics.featureFlagString(recommendedVersionFlag));
    // A recommended update shows nothing; only a required one blocks.
    const bool blocked = status == AppConfig::VersionStatus::updateRequired;
    const bool wasBlocked = m_isVersionBlocked;
    setIsVersionBlocked(blocked);

    if (blocked) {
        if (m_stateMachine->state().isActive()) {
            CommonKit::logInfo(
                QStringLiteral("Stopping the dictation in progress: this version must be updated"), category);
            cancelCaptureAndFinishOutput(std::nullopt, recordingAudioOperationID());
            m_stateMachine->send(TessimarCore::AppEvent::RecordingFailed{TessimarCore::AppFatalError::Unknown{
                LocalizedStrings::localized(QStringLiteral("update.required.title"))}});
        }
        showVersionBlockerOverlay();
        return;
    }
    if (wasBlocked) {
        m_overlayPresenter->setContainer(ContainerPhase::hidden);
        m_overlayPresenter->setPopup(std::nullopt);
        disconnect(m_versionUpdateActionConnection);
    }
}

AlertContent MenuBarAppState::versionBlockerAlert() {
    const AlertType type = AlertType::updateRequired;
    return AlertContent(type, QStringLiteral("update.required.title"),
                        QStringLiteral("update.required.message"), type.buttons(), {});
}

void MenuBarAppState::showVersionBlockerOverlay() {
    m_overlayPresenter->cancelDismiss();
    m_overlayPresenter->setPopup(PopupContent{versionBlockerAlert()});
    // At most one registration, however often the blocker is shown.
    disconnect(m_versionUpdateActionConnection);
    m_versionUpdateActionConnection =
        connect(m_alertManager, &AlertManager::actionPosted, this, [this](AlertAction action) {
            if (action == AlertAction::restart)
                handleVersionUpdateAction();
        });
}

void MenuBarAppState::handleVersionUpdateAction() {
    if (!QDesktopServices::openUrl(AppConfig::downloadURL()))
        CommonKit::logWarning(QStringLiteral("The download page could not be opened"), category);
    // The blocker stays up after its button was used, unless the flags dropped meanwhile.
    QTimer::singleShot(0, this, [this] {
        if (m_isVersionBlocked)
            showVersionBlockerOverlay();
    });
}

} // namespace OrvoKeyboardHelper
