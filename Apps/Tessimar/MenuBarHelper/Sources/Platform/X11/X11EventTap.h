#pragma once

#include <TessimarCore/InputAbstraction/InputProcessingResult.h>
#include <TessimarCore/InputAbstraction/KeyboardShortcut.h>

#include <QList>

#include <Platform/X11/X11Connection.h>
#include <Platform/X11/X11EventTapInputSource.h>
#include <Platform/X11/X11KeyEventTranslator.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

namespace OrvoKeyboardHelper {

// The event tap of X11EventTapInputSource: a thread of its own and everything only it touches, the
// display connection, the keyboard map, the held modifiers, the grabs in place and the verdicts of
// recent raw events. It reads what its source wants held and the source's event handler under the
// source's locks, and tells the source on its thread when the display went away.
class X11EventTap {
public:
    X11EventTap(X11EventTapInputSource& source, std::unique_ptr<X11Connection> connection, int xinputOpcode);
    X11EventTap(const X11EventTap&) = delete;
    X11EventTap& operator=(const X11EventTap&) = delete;
    // Stops and joins the thread; closing the connection releases every grab.
    ~X11EventTap();

    // Any thread: have the thread look at the wanted grabs again.
    void wake();
    // The window whose property changes mark our own synthetic keys.
    unsigned long markerWindow() const { return m_markerWindow; }
    bool waitUntilApplied(quint64 generation, std::chrono::milliseconds timeout) const;

private:
    // A raw event's verdict, kept until the same event comes through a grab.
    struct Decision {
        Time time = 0;
        int keycode = 0;
        bool pressed = false;
        TessimarCore::InputProcessingResult verdict = TessimarCore::InputProcessingResult::passThrough;
    };

    void run();
    void applyWanted();
    void applyKeyGrabs(const QList<TessimarCore::KeyboardShortcut>& shortcuts);
    void tryKeyboardGrab();
    void applyMiddleButtonGrab(bool wanted);
    void selectDevices();
    void selectKeyboardEvents();
    void reloadKeyboardMap();
    void drainEvents();
    void handle(XEvent& event);
    void handleRawKey(const XIRawEvent& raw);
    void handleGrabbedKey(const XKeyEvent& key);
    void handlePointer(const XEvent& event);
    void handleMarker(const XPropertyEvent& property);
    TessimarCore::InputProcessingResult decide(int keycode, bool pressed);
    TessimarCore::InputProcessingResult processMiddleMouse(int type, unsigned button);

    X11EventTapInputSource& m_source;
    std::unique_ptr<X11Connection> m_connection;
    Display* const m_display;
    const Window m_root;
    const int m_xinputOpcode;
    int m_xkbEventBase = -1;
    const int m_wakeFd;
    Window m_markerWindow = 0;
    Atom m_beginAtom = 0;
    Atom m_endAtom = 0;
    // How many spans of our own synthetic keys are open at this point of the event stream.
    int m_openSyntheticSpans = 0;
    X11KeyEventTranslator m_translator;
    std::set<int> m_xtestDevices;
    std::set<int> m_keyboards;
    std::set<std::pair<int, unsigned>> m_keyGrabs;
    QList<TessimarCore::KeyboardShortcut> m_grabbedShortcuts;
    bool m_keyboardGrabWanted = false;
    bool m_keyboardGrabHeld = false;
    bool m_middleButtonGrabbed = false;
    bool m_loggedUnenforcedModifier = false;
    bool m_loggedRefusedGrab = false;
    bool m_loggedRefusedKeyboardGrab = false;
    // The wanted state last put in place; none before the first.
    std::optional<quint64> m_seenGeneration;
    std::deque<Decision> m_decisions;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_appliedChanged;
    bool m_stopping = false;
    quint64 m_appliedGeneration = 0;
    std::thread m_thread;
};

} // namespace OrvoKeyboardHelper
