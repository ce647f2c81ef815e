#include <CommonKit/LogKit.h>

#include <App/MenuBarOverlaySession.h>
#include <App/RecordingOverlayPresenter.h>
#include <Overlay/OverlayPresenter.h>
#include <Platform/X11/FrontApplication.h>
#include <Platform/X11/X11OverlayPanel.h>
#include <State/MenuBarAppState.h>
#include <Views/RecordingOverlayWindow.h>

namespace OrvoKeyboardHelper {

RecordingOverlayPresenter::RecordingOverlayPresenter(MenuBarAppState& session,
                                                     PointerPressSource* pointerPresses, QObject* parent)
    : QObject(parent)
    , m_session(&session)
    , m_pointerPresses(pointerPresses) {
    QMetaObject::invokeMethod(this, &RecordingOverlayPresenter::setUp, Qt::QueuedConnection);
    static const CommonKit::LogCategory recordingOverlayPresenterLog{QStringLiteral("MenuBarHelper")};
    CommonKit::logInfo(QStringLiteral("Recording overlay configured"), recordingOverlayPresenterLog);
}

RecordingOverlayPresenter::~RecordingOverlayPresenter() = default;

bool RecordingOverlayPresenter::wantsWindow(const OverlayPresentation& presentation) {
    return presentation.container != ContainerPhase::hidden || presentation.popup.has_value();
}

void RecordingOverlayPresenter::setUp() {
    if (!m_session || m_window)
        return;
    m_overlaySession = std::make_unique<MenuBarOverlaySession>(*m_session);
    PointerPressSource& presses = m_pointerPresses ? *m_pointerPresses : FrontApplication::shared();
    m_window =
        std::make_unique<RecordingOverlayWindow>(m_overlaySession.get(), presses, X11OverlayPanel::shared());
    // Its QML is loaded now, not at the first showing: that showing comes with a dictation's press, and
    // the capture's start would wait on the main thread for the load.
    m_window->prepare();
    connect(&m_session->overlayPresenter(), &OverlayPresenter::overlayChanged, this,
            &RecordingOverlayPresenter::scheduleObservation);
    observeOverlayState();
}

void RecordingOverlayPresenter::scheduleObservation() {
    if (m_observationScheduled)
        return;
    m_observationScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_observationScheduled = false;
            observeOverlayState();
        },
        Qt::QueuedConnection);
}

void RecordingOverlayPresenter::observeOverlayState() {
    if (!m_session || !m_window)
        return;
    if (wantsWindow(m_session->overlayPresenter().overlay()))
        m_window->show();
    else
        m_window->hide();
}

} // namespace OrvoKeyboardHelper
