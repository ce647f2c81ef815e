#pragma once

#include <QObject>
#include <QPointer>

#include <Models/OverlayPresentation.h>
#include <memory>

namespace OrvoKeyboardHelper {

class MenuBarAppState;
class MenuBarOverlaySession;
class PointerPressSource;
class RecordingOverlayWindow;

// The helper's one recording overlay window for the session, shown while the session's presentation wants
// it and hidden otherwise. The window, with its panel, is made on the turn of the event loop after
// construction; from then on every change of the presentation leads to one show() or hide(), and the
// changes of one turn count as one, with the latest value. Main thread.
class RecordingOverlayPresenter : public QObject {
    Q_OBJECT

public:
    // `pointerPresses` tells the window of pointer presses anywhere on the display; the helper's watcher
    // when null.
    explicit RecordingOverlayPresenter(MenuBarAppState& session, PointerPressSource* pointerPresses = nullptr,
                                       QObject* parent = nullptr);
    ~RecordingOverlayPresenter() override;

    // A container other than hidden, or a popup; a toast or a microphone notice alone is not shown.
    static bool wantsWindow(const OverlayPresentation& presentation);

    // The window, once made.
    RecordingOverlayWindow* window() const { return m_window.get(); }

private:
    void setUp();
    void scheduleObservation();
    void observeOverlayState();

    QPointer<MenuBarAppState> m_session;
    QPointer<PointerPressSource> m_pointerPresses;
    // Declared before the window, which lets go of the session's hooks through it when destroyed.
    std::unique_ptr<MenuBarOverlaySession> m_overlaySession;
    std::unique_ptr<RecordingOverlayWindow> m_window;
    bool m_observationScheduled = false;
};

} // namespace OrvoKeyboardHelper
