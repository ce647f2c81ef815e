#pragma once

#include <TessimarCore/InputAbstraction/KeyboardInputSource.h>
#include <TessimarCore/InputAbstraction/KeyboardShortcut.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace OrvoKeyboardHelper {

class SyntheticKeySpans;
class X11EventTap;

// The helper's only system-wide keyboard source on X11. A thread of its own reads XInput2 raw key events
// of every slave keyboard on the root window through a display connection of its own, turns each into a
// key event and asks the event handler for its verdict there, so a busy main thread never holds a key.
//
// Raw events cannot swallow a key. The keys the handler may swallow get a passive key grab with a frozen
// keyboard: the server hands each grabbed press to the tap and waits; the tap answers with the verdict it
// already gave the press's raw event (replayed to the focused application to pass, kept to swallow, and
// then the swallowed key's repeats and release come to the tap too). Every key event reaches the handler
// once. Modifier keys are never grabbed: a lone modifier reaching the focused application does nothing.
// The middle button has a grab of its own while its handling is on; a swallowed press takes its drags and
// release with it. Full key detection holds the whole keyboard.
//
// Key events that XTest devices deliver inside a span of this program's own synthetic keys
// (SyntheticKeySpans) are skipped. The source needs XInput 2.2 and XTEST on the display; until it finds
// them it polls every 2.0 s.
class X11EventTapInputSource final : public QObject, public TessimarCore::KeyboardInputSource {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds permissionPollInterval{2000};

    // `displayName` empty: $DISPLAY.
    explicit X11EventTapInputSource(QByteArray displayName = {},
                                    SyntheticKeySpans* syntheticKeySpans = nullptr,
                                    QObject* parent = nullptr);
    ~X11EventTapInputSource() override;

    // Main thread.
    bool isActive() const override;
    void start() override;
    void stop() override;
    bool isPollingForPermission() const { return m_permissionTimer.isActive(); }
    // Whether the display offers what global key monitoring needs (XInput 2.2 and XTEST).
    bool hasAccessibilityPermission() const override;

    // Any thread.
    TessimarCore::KeyboardEventHandler eventHandler() const override;
    void setEventHandler(TessimarCore::KeyboardEventHandler handler) override;

    // The key shortcuts whose presses the handler may swallow; their keys are grabbed under the modifier
    // states such a press can come with (a shortcut without modifiers: under any).
    void setSwallowableKeys(const QList<TessimarCore::KeyboardShortcut>& shortcuts) override;
    // Holds the whole keyboard (full key detection): no key reaches any application.
    void setKeyboardGrabbed(bool grabbed) override;
    // Middle-button hands-free handling, and who is told of a press the source takes (on the tap's
    // thread, at once).
    void setMiddleMouseEnabled(bool enabled) override;
    void setOnMiddleMouseDown(MiddleMouseDownHandler handler) override;

    // Waits until the tap has put in place every grab asked for so far; false when it is not running or
    // the time ran out.
    bool waitUntilApplied(std::chrono::milliseconds timeout) const;

private:
    // The tap reads what is wanted and the handler under their locks, and reports a lost display.
    friend class X11EventTap;

    // True once the tap runs.
    bool startTap();
    // Sets a wanted field and has the tap put it in place.
    template <typename T>
    void want(T& field, const T& value);
    void tapLost();

    QByteArray m_displayName;
    SyntheticKeySpans& m_spans;
    QTimer m_permissionTimer;
    std::unique_ptr<X11EventTap> m_tap;

    mutable std::mutex m_handlerLock;
    std::shared_ptr<const TessimarCore::KeyboardEventHandler> m_eventHandler;

    // What the tap is asked to hold, kept across restarts of the tap, and the middle-button press it
    // owns; guarded by m_wantedLock.
    mutable std::mutex m_wantedLock;
    QList<TessimarCore::KeyboardShortcut> m_swallowableKeys;
    bool m_keyboardGrabbed = false;
    bool m_middleMouseEnabled = false;
    MiddleMouseDownHandler m_onMiddleMouseDown;
    bool m_ownsMiddlePress = false;
    quint64 m_wantedGeneration = 0;
};

} // namespace OrvoKeyboardHelper
