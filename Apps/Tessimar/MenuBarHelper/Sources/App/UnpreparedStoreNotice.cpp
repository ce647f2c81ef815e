#include "UnpreparedStoreNotice.h"

#include <CommonKit/LogKit.h>
#include <CommonKit/TaskLauncher.h>
#include <Shared/Config/AppConfig.h>
#include <TessimarCore/InputAbstraction/ShortcutConfiguration.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QCoroFuture>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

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

QString unpreparedStoreMessageKey(CommonKit::StorageFault fault) {
    switch (fault) {
    case CommonKit::StorageFault::full:
        return QStringLiteral("error.dictationsDisk.full");
    case CommonKit::StorageFault::readOnly:
        return QStringLiteral("error.dictationsDisk.readOnly");
    case CommonKit::StorageFault::denied:
        return QStringLiteral("error.dictationsDisk.denied");
    }
    return QStringLiteral("error.dictationsDisk.full");
}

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
    m_coordinator.setOnModifierDown([this](const TessimarCore::KeyboardShortcut& shortcut) {
        pressed({shortcut, std::nullopt});
    });
    m_coordinator.setOnHandsFreeStart(
        [this](const TessimarCore::KeyboardShortcut& shortcut, TessimarCore::HandsFreeVariant variant) {
            pressed({shortcut, variant});
        });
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

void UnpreparedStoreNotice::pressed(TriggerPress press) {
    m_pressAwaitingStore = std::move(press);
    if (m_retryPreparation)
        m_retryPreparation();
    // One probe at a time; a press meanwhile has its answer.
    if (m_probing)
        return;
    m_probing = true;
    // The probe writes and syncs a file, which a slow or stalled disk makes long: never on this thread,
    // between the press and what it shows.
    CommonKit::launch(this, [this, probe = m_probe](CommonKit::CancellationToken) -> QCoro::Task<> {
        const QPointer<UnpreparedStoreNotice> self(this);
        const std::optional<CommonKit::StorageFault> fault = co_await QtConcurrent::run(probe);
        if (!self)
            co_return;
        m_probing = false;
        if (fault)
            tell(*fault);
    });
}

void UnpreparedStoreNotice::tell(CommonKit::StorageFault fault) {
    CommonKit::logWarning(
        QStringLiteral("Dictation shortcut pressed while the store's disk takes no writes: ") +
            CommonKit::storageFaultName(fault),
        unpreparedStoreNoticeLog);
    m_overlaySession.showError(TessimarCore::LocalizedStrings::localized(unpreparedStoreMessageKey(fault)));
    m_dismissal.start();
}

void UnpreparedStoreNotice::observeOverlay() {
    if (RecordingOverlayPresenter::wantsWindow(m_overlaySession.overlay()))
        m_window->show();
    else
        m_window->hide();
}

} // namespace OrvoKeyboardHelper
