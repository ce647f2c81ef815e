#include "VersionEnforcement.h"

#include <AnalyticsKit/Analytics.h>
#include <CommonKit/AssignOnChange.h>
#include <CommonKit/LogKit.h>
#include <Shared/Config/AppConfig.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/Alerts/AlertManager.h>
#include <TessimarCore/StateMachine/AppStateMachine.h>

#include <QDesktopServices>
#include <QPointer>
#include <QTimer>

#include <Overlay/OverlayPresenter.h>

namespace OrvoKeyboardHelper {

using OrvoKeyboard::AppConfig;
using TessimarCore::AlertAction;
using TessimarCore::AlertContent;
using TessimarCore::AlertManager;
using TessimarCore::AlertType;
using TessimarCore::LocalizedStrings;

namespace {

const CommonKit::LogCategory versionEnforcementLog{QStringLiteral("MenuBarState")};
const QString minimumVersionFlag = QStringLiteral("min_app_version_macos");
const QString recommendedVersionFlag = QStringLiteral("recommended_app_version_macos");

} // namespace

VersionEnforcement::VersionEnforcement(OverlayPresenter& overlay, TessimarCore::AppStateMachine& machine,
                                       AlertManager* alertManager, std::function<void()> giveUpCapture,
                                       QObject* parent)
    : QObject(parent)
    , m_overlay(overlay)
    , m_machine(machine)
    , m_alertManager(alertManager)
    , m_giveUpCapture(std::move(giveUpCapture)) {}

void VersionEnforcement::setIsVersionBlocked(bool value) {
    CommonKit::assignOnChange(this, m_isVersionBlocked, value, &VersionEnforcement::isVersionBlockedChanged);
}

void VersionEnforcement::checkVersionEnforcement() {
    const auto& analytics = AnalyticsKit::Analytics::shared();
    const AppConfig::VersionStatus status = AppConfig::checkVersionStatus(
        analytics.featureFlagString(minimumVersionFlag), analytics.featureFlagString(recommendedVersionFlag));
    // A recommended update shows nothing; only a required one blocks.
    const bool blocked = status == AppConfig::VersionStatus::updateRequired;
    const bool wasBlocked = m_isVersionBlocked;
    setIsVersionBlocked(blocked);

    if (blocked) {
        if (m_machine.state().isActive()) {
            CommonKit::logInfo(
                QStringLiteral("Stopping the dictation in progress: this version must be updated"),
                versionEnforcementLog);
            m_giveUpCapture();
            m_machine.send(TessimarCore::AppEvent::RecordingFailed{TessimarCore::AppFatalError::Unknown{
                LocalizedStrings::localized(QStringLiteral("update.required.title"))}});
        }
        showVersionBlockerOverlay();
        return;
    }
    if (wasBlocked) {
        m_overlay.setContainer(ContainerPhase::hidden);
        m_overlay.setPopup(std::nullopt);
        disconnect(m_versionUpdateActionConnection);
    }
}

AlertContent VersionEnforcement::versionBlockerAlert() {
    const AlertType type = AlertType::updateRequired;
    return AlertContent(type, QStringLiteral("update.required.title"),
                        QStringLiteral("update.required.message"), type.buttons(), {});
}

void VersionEnforcement::showVersionBlockerOverlay() {
    m_overlay.cancelDismiss();
    m_overlay.setPopup(PopupContent{versionBlockerAlert()});
    // At most one registration, however often the blocker is shown.
    disconnect(m_versionUpdateActionConnection);
    m_versionUpdateActionConnection =
        connect(m_alertManager, &AlertManager::actionPosted, this, [this](AlertAction action) {
            if (action == AlertAction::restart)
                handleVersionUpdateAction();
        });
}

void VersionEnforcement::handleVersionUpdateAction() {
    if (!QDesktopServices::openUrl(AppConfig::downloadURL()))
        CommonKit::logWarning(QStringLiteral("The download page could not be opened"), versionEnforcementLog);
    // The blocker stays up after its button was used, unless the flags dropped meanwhile.
    QTimer::singleShot(0, this, [this] {
        if (m_isVersionBlocked)
            showVersionBlockerOverlay();
    });
}

} // namespace OrvoKeyboardHelper
