#pragma once

#include <QByteArray>
#include <QString>
#include <QTimer>

#include <Services/PointerPressSource.h>
#include <chrono>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace OrvoKeyboardHelper {

class X11Connection;

// The application in front on X11: the window the window manager names active (_NET_ACTIVE_WINDOW), or
// the top-level window holding the input focus when no window manager runs. Its identity is the desktop
// entry the window announces (_GTK_APPLICATION_ID, _KDE_NET_WM_DESKTOP_FILE), else its WM_CLASS class,
// so our own windows, which announce their bundle identifier, report that. Also tells of pointer presses
// anywhere on the display. Main thread; reads a display connection of its own.
class FrontApplication : public PointerPressSource {
    Q_OBJECT

public:
    // How long "nothing in front" must last before it is reported: focus passes through nothing on its
    // way from one window to the next.
    static constexpr std::chrono::milliseconds settleInterval{200};

    // `displayName` empty: $DISPLAY. `settle`: how long nothing in front must last to be reported.
    explicit FrontApplication(const QByteArray& displayName = {}, QObject* parent = nullptr,
                              std::chrono::milliseconds settle = settleInterval);
    ~FrontApplication() override;

    // The helper's watcher, made on first use.
    static FrontApplication& shared();

    bool isConnected() const;
    // Empty when nothing is in front or the window says nothing.
    QString bundleIdentifier() const { return m_bundleIdentifier; }
    QString localizedName() const { return m_localizedName; }
    // The process behind the window as this machine counts it (the display's X-Resource answer), else
    // the window's _NET_WM_PID; 0 when unknown.
    qint64 processIdentifier() const { return m_processIdentifier; }
    unsigned long windowID() const { return m_window; }
    // The display's time of the last press of the first pointer button into the front window while it was in
    // front; nothing when there was none since it came to the front, or another window had a press since.
    std::optional<unsigned long> pointerPressedInFrontAt() const;

Q_SIGNALS:
    // Once per switch to another window (or to nothing).
    void changed();

private:
    struct Front {
        unsigned long window = 0;
        QString bundleIdentifier;
        QString localizedName;
        qint64 processIdentifier = 0;
    };

    void readEvents();
    // Handles the events on the socket; false once the connection broke.
    bool readPendingEvents();
    void watchTopLevel(unsigned long window);
    void scheduleRefresh();
    Front currentFront() const;
    unsigned long activeWindow() const;
    unsigned long clientWindow(unsigned long window) const;
    bool windowManagerAnnounced() const;
    // The child of the root that holds `window` (its frame under a reparenting window manager).
    unsigned long topLevel(unsigned long window) const;
    void adopt(const Front& front);

    std::unique_ptr<X11Connection> m_connection;
    QSocketNotifier* m_notifier = nullptr;
    int m_xinputOpcode = -1;
    QTimer m_settleTimer;
    unsigned long m_window = 0;
    QString m_bundleIdentifier;
    QString m_localizedName;
    qint64 m_processIdentifier = 0;
    struct Press {
        unsigned long window = 0;
        unsigned long time = 0;
    };
    Press m_pressInFront;
};

} // namespace OrvoKeyboardHelper
