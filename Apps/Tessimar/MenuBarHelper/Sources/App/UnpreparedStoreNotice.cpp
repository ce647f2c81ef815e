#include "UnpreparedStoreNotice.h"

#include <CommonKit/LogKit.h>
#include <Shared/Config/AppConfig.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QFileInfo>

#include <App/RecordingOverlayPresenter.h>
#include <Overlay/OverlayPresenter.h>
#include <Platform/X11/FrontApplication.h>
#include <Platform/X11/X11OverlayPanel.h>
#include <Services/KeyboardInputCoordinator.h>
#include <Views/RecordingOverlayWindow.h>
#include <chrono>

namespace OrvoKeyboardHelper {

namespace {

const CommonKit::LogCategory unpreparedStoreNoticeLog{QStringLiteral("MenuBarHelper")};

} // namespace

UnpreparedStoreNotice::UnpreparedStoreNotice(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_coordinator(dependencies.coordinator ? *dependencies.coordinator : KeyboardInputCoordinator::shared())
    , m_probe(std::move(dependencies.probe))
    , m_retryPreparation(std::move(dependencies.retryPreparation)) {
    if (!m_probe)
        m_probe = [] {
            return CommonKit::probeStorageFault(
                QFileInfo(OrvoKeyboard::AppConfig::sharedDatabaseURL()).absolutePath());
        };
    m_dismissal.setSingleShot(true);
    m_dismissal.setInterval(
        std::chrono::milliseconds(std::llround(OverlayPresenter::errorPopupDismissDelaySeconds * 1000.0)));
    connect(&m_dismissal, &QTimer::timeout, &m_overlaySession,
            &UnpreparedStoreOverlaySession::dismissOverlay);
    connect(&m_overlaySession, &OverlaySession::observableStateChanged, this,
            &UnpreparedStoreNotice::observeOverlay);
    m_window = std::make_unique<RecordingOverlayWindow>(&m_overlaySession, FrontApplication::shared(),
                                                        X11OverlayPanel::shared());
    m_window->prepare();
    m_coordinator.setOnModifierDown([this](const TessimarCore::KeyboardShortcut&) { pressed(); });
    m_coordinator.setOnHandsFreeStart(
        [this](const TessimarCore::KeyboardShortcut&, TessimarCore::HandsFreeVariant) { pressed(); });
    if (!dependencies.coordinator) {
        m_coordinator.updateConfiguration(
            TessimarCore::ShortcutConfiguration::load(OrvoKeyboard::AppConfig::appGroupId()));
        m_coordinator.startWithPolling();
    }
}

UnpreparedStoreNotice::~UnpreparedStoreNotice() {
    m_coordinator.setOnModifierDown({});
    m_coordinator.setOnHandsFreeStart({});
}

void UnpreparedStoreNotice::pressed() {
    const std::optional<CommonKit::StorageFault> fault = m_probe();
    if (m_retryPreparation)
        m_retryPreparation();
    if (!fault)
        return;
    CommonKit::logWarning(
        QStringLiteral("Dictation shortcut pressed while the store's disk takes no writes: ") +
            (*fault == CommonKit::StorageFault::full ? QStringLiteral("full") : QStringLiteral("read_only")),
        unpreparedStoreNoticeLog);
    m_overlaySession.showError(TessimarCore::LocalizedStrings::localized(
        *fault == CommonKit::StorageFault::full ? QStringLiteral("error.dictationsDisk.full")
                                                : QStringLiteral("error.dictationsDisk.readOnly")));
    m_dismissal.start();
}

void UnpreparedStoreNotice::observeOverlay() {
    if (RecordingOverlayPresenter::wantsWindow(m_overlaySession.overlay()))
        m_window->show();
    else
        m_window->hide();
}

} // namespace OrvoKeyboardHelper
