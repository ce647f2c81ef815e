#pragma once

#include "OverlayPanelLayout.h"

#include <QMetaObject>
#include <QObject>
#include <QPoint>
#include <QPointer>

#include <Models/OverlayPresentation.h>
#include <memory>

class QQuickView;

namespace OrvoKeyboardHelper {

class OverlayPanelShaping;
class OverlaySession;
class PointerPressSource;
class RecordingOverlayViewModel;

// The helper's floating overlay: one frameless, transparent Qt Quick window that never takes the keyboard
// focus, on every desktop and above other windows, centred 8 px above the bottom of the primary screen's
// available area and exactly as large as what it shows. Only the layout's interactive regions take the
// pointer (the X input shape is set to them with every layout), so clicks anywhere else reach the window
// below by the X server's own routing; no click is ever reposted. A pointer press elsewhere on the display
// closes an open popup; the pointer entering the resting handle grows it to the hover pill, and leaving the
// hover pill hides it. Main thread.
class RecordingOverlayWindow : public QObject {
    Q_OBJECT

public:
    // `pointerPresses` tells of pointer presses anywhere on the display, and `panelShaping` gives the panel
    // its input shape and puts it on every desktop; the start-up hands in the desktop's own.
    RecordingOverlayWindow(OverlaySession* session, PointerPressSource& pointerPresses,
                           OverlayPanelShaping& panelShaping, QObject* parent = nullptr);
    ~RecordingOverlayWindow() override;

    // Makes the panel, hidden, unless it exists; show() makes it when nothing did.
    void prepare();
    // Both are safe to repeat.
    void show();
    void hide();

    // The panel, once created.
    QQuickView* panel() const { return m_panel.get(); }
    RecordingOverlayViewModel* viewModel() const { return m_viewModel; }
    // The last applied layout.
    const OverlayPanelLayout& layout() const { return m_layout; }

    // Called by the view's hover handlers when the pointer enters or leaves a region.
    Q_INVOKABLE void refreshMouseInteractivity(const QString& reason);

private:
    void installEventMonitors();
    OverlayPanelLayout makeLayout(const OverlayPresentation& presentation) const;
    void updateInteractiveRegions(const OverlayPresentation& presentation);
    void resizeAndPositionPanel(QSizeF size);
    void installScreenParametersObserverIfNeeded();
    void removeScreenParametersObserver();
    bool mouseIsInsideInteractiveRegion(QPoint globalPosition) const;
    void dismissPopupIfNeededForOutsideClick(QPoint globalPosition, int button);
    void applyInputShape();
    void announceOnEveryDesktop();

    QPointer<OverlaySession> m_session;
    QPointer<PointerPressSource> m_pointerPresses;
    OverlayPanelShaping& m_panelShaping;
    std::unique_ptr<QQuickView> m_panel;
    RecordingOverlayViewModel* m_viewModel = nullptr;
    OverlayPanelLayout m_layout;
    bool m_hasActivePopup = false;
    bool m_monitorInstalled = false;
    // The last showing was hidden before the window manager had it on screen.
    bool m_hiddenBeforeOnScreen = false;
    QList<QMetaObject::Connection> m_screenParametersObserver;
};

} // namespace OrvoKeyboardHelper
