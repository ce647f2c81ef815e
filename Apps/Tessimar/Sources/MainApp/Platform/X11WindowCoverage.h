#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>

class QWindow;

namespace OrvoKeyboard {

// Whether an X11 window is wholly covered by other windows, from the server's VisibilityNotify events. Qt
// does not ask for them: they are selected for the window on Qt's own connection, beside the events Qt
// selected, each time its native window is made, and read by a native event filter. A window that is not
// mapped counts as uncovered until the server reports again, which it does when the window is mapped.
// QWindow::setFlags makes Qt set the window's whole event mask again, without them (Qt 6.4), and then
// write the window's type: that property's change selects them again, and the window counts as uncovered
// until the server reports again.
// Under a compositing window manager or XWayland every window is drawn off-screen and reported unobscured,
// so a covered window there reads as uncovered; so does every window without an X11 connection. One per
// window, a child of it. Main thread only.
class X11WindowCoverage : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    // The coverage of `window`, made at the first call.
    static X11WindowCoverage* of(QWindow* window);
    ~X11WindowCoverage() override;

    bool isWhollyCovered() const { return m_whollyCovered; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    void whollyCoveredChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit X11WindowCoverage(QWindow* window);
    // Asks the server for the native window's visibility changes; nothing while there is none.
    void select();
    // Adds the visibility changes to the events Qt selected for `native`; false when the window is gone.
    bool widenEventMask(quint32 native) const;
    void setWhollyCovered(bool covered);

    QPointer<QWindow> m_window;
    // The native window the events were selected for; 0 for none.
    quint32 m_nativeWindow = 0;
    // "_NET_WM_WINDOW_TYPE", which Qt writes after each change of the flags.
    quint32 m_windowTypeAtom = 0;
    bool m_whollyCovered = false;
};

} // namespace OrvoKeyboard
