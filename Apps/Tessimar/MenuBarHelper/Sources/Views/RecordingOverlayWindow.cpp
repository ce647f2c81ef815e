#include "RecordingOverlayWindow.h"

#include "OverlayPanelLayoutPolicy.h"
#include "OverlaySession.h"
#include "RecordingOverlayViewModel.h"

#include <AnalyticsKit/AnalyticsQml.h>
#include <CommonKit/LogKit.h>
#include <CommonUI/CommonUI.h>

#include <QCursor>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQuickView>
#include <QScreen>
#include <QSurfaceFormat>

#include <Services/OverlayPanelShaping.h>
#include <Services/PointerPressSource.h>
#include <Services/ReduceMotionSetting.h>
#include <cmath>

// Q_INIT_RESOURCE declares a function and cannot stand inside a namespace. A static library's resources
// are linked in only when something asks for them.
static bool initialiseOverlayResources() {
    Q_INIT_RESOURCE(RecordingOverlayViews);
    return true;
}

namespace OrvoKeyboardHelper {

namespace {

const CommonKit::LogCategory& recordingOverlayWindowLog() {
    static const CommonKit::LogCategory overlay{QStringLiteral("RecordingOverlay")};
    return overlay;
}

QString sizeText(QSizeF size) {
    return QStringLiteral("(%1, %2)").arg(size.width()).arg(size.height());
}

} // namespace

RecordingOverlayWindow::RecordingOverlayWindow(OverlaySession* session, PointerPressSource& pointerPresses,
                                               OverlayPanelShaping& panelShaping, QObject* parent)
    : QObject(parent)
    , m_session(session)
    , m_pointerPresses(&pointerPresses)
    , m_panelShaping(panelShaping) {}

RecordingOverlayWindow::~RecordingOverlayWindow() {
    if (m_session) {
        m_session->setOnOverlayChanged(nullptr);
        m_session->setOnOverlayLayoutInvalidated(nullptr);
    }
}

void RecordingOverlayWindow::show() {
    prepare();
    if (!m_panel)
        return;
    // Hidden before it was on screen (a hint put away as it appeared), the last window is mapped by the
    // window manager after our unmap and withdrawn once it reads our hide; a map of ours in between finds it
    // mapped and does nothing, or reaches the window manager beside the withdrawal's unmap and is dropped.
    // Either way the overlay would never show again, so this showing maps a new X window.
    if (m_hiddenBeforeOnScreen && !m_panel->isVisible()) {
        m_panel->destroy();
        m_panel->create();
        announceOnEveryDesktop();
    }
    m_hiddenBeforeOnScreen = false;
    if (m_session)
        updateInteractiveRegions(m_session->overlay());
    else
        resizeAndPositionPanel(m_panel->size());
    installScreenParametersObserverIfNeeded();
    m_panel->show();
    // Mapping may reset the shape: set it again on the mapped window.
    applyInputShape();
    refreshMouseInteractivity(QStringLiteral("show"));
    CommonKit::LogKit::shared().debug(QStringLiteral("Recording overlay shown"), recordingOverlayWindowLog());
}

void RecordingOverlayWindow::hide() {
    removeScreenParametersObserver();
    if (m_panel) {
        m_hiddenBeforeOnScreen = m_hiddenBeforeOnScreen || (m_panel->isVisible() && !m_panel->isExposed());
        m_panel->hide();
    }
    CommonKit::LogKit::shared().debug(QStringLiteral("Recording overlay hidden"),
                                      recordingOverlayWindowLog());
}

void RecordingOverlayWindow::prepare() {
    if (m_panel || !m_session)
        return;
    [[maybe_unused]] static const bool resources = initialiseOverlayResources();
    CommonUI::registerQmlModule();
    AnalyticsKit::registerQmlModule();
    const OverlayPanelLayout initial = makeLayout(m_session->overlay());

    m_panel = std::make_unique<QQuickView>();
    m_panel->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                      Qt::WindowStaysOnTopHint);
    QSurfaceFormat format = m_panel->format();
    format.setAlphaBufferSize(8);
    m_panel->setFormat(format);
    m_panel->setColor(Qt::transparent);
    m_panel->setResizeMode(QQuickView::SizeRootObjectToView);
    m_panel->setTitle(QStringLiteral("OrvoKeyboard overlay"));

    m_viewModel = new RecordingOverlayViewModel(m_session, this);
    m_viewModel->setReduceMotion(ReduceMotionSetting::isEnabled());
    m_panel->rootContext()->setContextProperty(QStringLiteral("overlay"), m_viewModel);
    m_panel->rootContext()->setContextProperty(QStringLiteral("overlayWindow"), this);
    m_panel->setSource(QUrl(QStringLiteral("qrc:/OrvoKeyboardHelper/RecordingOverlayView.qml")));
    for (const QQmlError& error : m_panel->errors())
        CommonKit::LogKit::shared().error(error.toString(), recordingOverlayWindowLog());
    m_panel->resize(initial.panelSize.toSize());
    m_panel->create();
    announceOnEveryDesktop();

    installEventMonitors();
    updateInteractiveRegions(m_session->overlay());

    const QPointer<RecordingOverlayWindow> window = this;
    m_session->setOnOverlayChanged([window](const OverlayPresentation& presentation) {
        if (window)
            window->updateInteractiveRegions(presentation);
    });
    m_session->setOnOverlayLayoutInvalidated([window] {
        if (window && window->m_session)
            window->updateInteractiveRegions(window->m_session->overlay());
    });
    CommonKit::LogKit::shared().info(
        QStringLiteral("Recording overlay panel created (initial size: %1)").arg(sizeText(initial.panelSize)),
        recordingOverlayWindowLog());
}

void RecordingOverlayWindow::installEventMonitors() {
    if (m_monitorInstalled || !m_pointerPresses)
        return;
    connect(m_pointerPresses, &PointerPressSource::pointerPressed, this,
            &RecordingOverlayWindow::dismissPopupIfNeededForOutsideClick);
    m_monitorInstalled = true;
}

OverlayPanelLayout RecordingOverlayWindow::makeLayout(const OverlayPresentation& presentation) const {
    OverlayLayoutInputs inputs;
    if (m_session) {
        if (const auto* error = presentation.popup ? presentation.popup->as<PopupContent::Error>() : nullptr)
            inputs.errorPromptContent = m_session->errorPromptContent(error->message);
        inputs.modeIndicator = m_session->recordingModeIndicatorContent();
        inputs.transcribedText = m_session->transcribedText();
        inputs.showHandsFreeHint = m_session->showHandsFreeHint();
        inputs.recordingTimeShown =
            (m_session->isRecording() && m_session->recordingElapsedSeconds() > 538) ||
            m_session->shouldShowRecordingDuration();
        inputs.processingCancelShown = m_session->shouldShowProcessingCancelButton();
    }
    return OverlayPanelLayoutPolicy::panelLayout(presentation, inputs);
}

void RecordingOverlayWindow::updateInteractiveRegions(const OverlayPresentation& presentation) {
    m_layout = makeLayout(presentation);
    m_hasActivePopup = presentation.popup.has_value();
    resizeAndPositionPanel(m_layout.panelSize);
    applyInputShape();
    if (m_panel)
        m_panel->update();
    refreshMouseInteractivity(QStringLiteral("layout"));
}

void RecordingOverlayWindow::resizeAndPositionPanel(QSizeF size) {
    if (!m_panel)
        return;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().constFirst();
    if (!screen)
        return;
    const QRect visible = screen->availableGeometry();
    const QSize whole(int(std::ceil(size.width())), int(std::ceil(size.height())));
    const int x = visible.x() + int(std::lround(visible.width() / 2.0 - size.width() / 2.0));
    const int y = visible.y() + visible.height() - 8 - whole.height();
    m_panel->setGeometry(QRect(QPoint(x, y), whole));
}

void RecordingOverlayWindow::installScreenParametersObserverIfNeeded() {
    if (!m_screenParametersObserver.isEmpty())
        return;
    const auto recentre = [this] {
        if (m_session)
            updateInteractiveRegions(m_session->overlay());
        else if (m_panel)
            resizeAndPositionPanel(m_panel->size());
    };
    const auto watch = [this, recentre](QScreen* screen) {
        m_screenParametersObserver.append(
            connect(screen, &QScreen::availableGeometryChanged, this, recentre));
        m_screenParametersObserver.append(connect(screen, &QScreen::geometryChanged, this, recentre));
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    m_screenParametersObserver.append(
        connect(qGuiApp, &QGuiApplication::screenAdded, this, [watch, recentre](QScreen* screen) {
            watch(screen);
            recentre();
        }));
    m_screenParametersObserver.append(connect(qGuiApp, &QGuiApplication::screenRemoved, this, recentre));
    m_screenParametersObserver.append(
        connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, recentre));
}

void RecordingOverlayWindow::removeScreenParametersObserver() {
    for (const QMetaObject::Connection& connection : std::as_const(m_screenParametersObserver))
        disconnect(connection);
    m_screenParametersObserver.clear();
}

void RecordingOverlayWindow::refreshMouseInteractivity(const QString& reason) {
    Q_UNUSED(reason)
    if (!m_panel || !m_panel->isVisible() || !m_session)
        return;
    OverlayPresentation presentation = m_session->overlay();
    // Only a resting or hovered panel follows the pointer. Asking the display server where the pointer is
    // waits for its answer, which can take milliseconds while it draws; a dictation changes the layout
    // many times on its way to the text.
    if (presentation.container != ContainerPhase::hover && presentation.container != ContainerPhase::idle)
        return;
    const bool inside = mouseIsInsideInteractiveRegion(QCursor::pos(m_panel->screen()));
    if (!inside && presentation.container == ContainerPhase::hover) {
        presentation.container = ContainerPhase::hidden;
        m_session->setOverlay(presentation);
        CommonKit::LogKit::shared().debug(QStringLiteral("Mouse exited overlay → hidden state"),
                                          recordingOverlayWindowLog());
    } else if (inside && presentation.container == ContainerPhase::idle) {
        presentation.container = ContainerPhase::hover;
        m_session->setOverlay(presentation);
        CommonKit::LogKit::shared().debug(QStringLiteral("Mouse entered overlay → hover state"),
                                          recordingOverlayWindowLog());
    }
}

bool RecordingOverlayWindow::mouseIsInsideInteractiveRegion(QPoint globalPosition) const {
    if (!m_panel || m_layout.interactiveRegions.isEmpty())
        return false;
    // Regions have their origin at the panel's bottom-left corner, y growing upwards.
    const QPoint local = globalPosition - m_panel->position();
    const QPointF fromBottom(local.x() + 0.5, m_panel->height() - local.y() - 0.5);
    for (const QRectF& region : m_layout.interactiveRegions)
        if (region.contains(fromBottom))
            return true;
    return false;
}

void RecordingOverlayWindow::dismissPopupIfNeededForOutsideClick(QPoint globalPosition, int button) {
    if (button != PointerPressSource::leftButton && button != PointerPressSource::rightButton)
        return;
    if (!m_hasActivePopup || !m_panel || !m_panel->isVisible() ||
        mouseIsInsideInteractiveRegion(globalPosition))
        return;
    if (!m_session)
        return;
    OverlayPresentation presentation = m_session->overlay();
    if (!presentation.popup)
        return;
    if (presentation.popup->is<PopupContent::Error>()) {
        m_session->dismissOverlay();
    } else {
        presentation.popup.reset();
        m_session->setOverlay(presentation);
    }
    CommonKit::LogKit::shared().debug(QStringLiteral("Outside click dismissed popup"),
                                      recordingOverlayWindowLog());
}

// Clicks outside the regions go to the window below by the X server's own routing, so no click needs to
// be reposted (nor the panel to ignore the pointer for a moment afterwards).
void RecordingOverlayWindow::applyInputShape() {
    if (!m_panel)
        return;
    const int height = m_panel->height();
    QList<QRect> regions;
    for (const QRectF& region : m_layout.interactiveRegions) {
        regions.append(
            QRectF(region.x(), height - region.y() - region.height(), region.width(), region.height())
                .toAlignedRect());
    }
    m_panelShaping.setInputRegions(m_panel.get(), regions);
}

void RecordingOverlayWindow::announceOnEveryDesktop() {
    m_panelShaping.showOnEveryDesktop(m_panel.get());
}

} // namespace OrvoKeyboardHelper
