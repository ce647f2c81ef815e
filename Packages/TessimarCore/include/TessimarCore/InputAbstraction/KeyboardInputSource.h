#pragma once

#include <TessimarCore/InputAbstraction/InputProcessingResult.h>
#include <TessimarCore/InputAbstraction/KeyboardInputEvent.h>
#include <TessimarCore/InputAbstraction/KeyboardShortcut.h>

#include <QList>

#include <functional>

namespace TessimarCore {

// Decides one key event; may be called on a thread other than the one that installed it.
using KeyboardEventHandler = std::function<InputProcessingResult(const KeyboardInputEvent&)>;

// Where raw key events come from: the system-wide monitor, or a simulated source. The source calls the
// handler once per event, in order, and waits for its verdict; without a handler events pass through.
//
// A source may offer more than events: keeping keys from the focused application, holding the whole
// keyboard, reporting middle-button presses. A source without such a capability ignores the request.
class KeyboardInputSource {
public:
    using MiddleMouseDownHandler = std::function<void()>;

    virtual ~KeyboardInputSource() = default;

    // Whether the source is delivering events.
    virtual bool isActive() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual KeyboardEventHandler eventHandler() const = 0;
    virtual void setEventHandler(KeyboardEventHandler handler) = 0;

    // Whether the desktop lets the source watch every application's keys.
    virtual bool hasAccessibilityPermission() const { return false; }
    // The key shortcuts whose presses the handler may swallow.
    virtual void setSwallowableKeys(const QList<KeyboardShortcut>& /*shortcuts*/) {}
    // Holds the whole keyboard (full key detection): no key reaches any application.
    virtual void setKeyboardGrabbed(bool /*grabbed*/) {}
    // Middle-button handling, and who is told of a press the source takes (on the source's thread).
    virtual void setMiddleMouseEnabled(bool /*enabled*/) {}
    virtual void setOnMiddleMouseDown(MiddleMouseDownHandler /*handler*/) {}
};

} // namespace TessimarCore
