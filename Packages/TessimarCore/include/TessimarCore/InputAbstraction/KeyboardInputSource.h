#pragma once

#include <TessimarCore/InputAbstraction/InputProcessingResult.h>
#include <TessimarCore/InputAbstraction/KeyboardInputEvent.h>

#include <functional>

namespace TessimarCore {

// Decides one key event; may be called on a thread other than the one that installed it.
using KeyboardEventHandler = std::function<InputProcessingResult(const KeyboardInputEvent&)>;

// Where raw key events come from: the system-wide monitor, or a simulated source. The source calls the
// handler once per event, in order, and waits for its verdict; without a handler events pass through.
class KeyboardInputSource {
public:
    virtual ~KeyboardInputSource() = default;

    // Whether the source is delivering events.
    virtual bool isActive() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual KeyboardEventHandler eventHandler() const = 0;
    virtual void setEventHandler(KeyboardEventHandler handler) = 0;
};

} // namespace TessimarCore
