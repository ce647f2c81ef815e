#pragma once

#include <TessimarCore/InputAbstraction/KeyboardInputEvent.h>
#include <TessimarCore/InputAbstraction/X11KeyboardTranslation.h>

#include <Platform/X11/X11KeyboardMap.h>
#include <optional>

namespace OrvoKeyboardHelper {

// Turns the X key presses and releases the event tap sees into key events with side-aware modifiers.
// XInput2 raw events carry no modifier state, so the modifiers are those of the modifier keys pressed
// and not yet released, plus Caps Lock as the keyboard's lock state says. The held keys of every
// keyboard, XTest's among them, count together, so a key another program sends after its own modifier
// press already carries that modifier: no per-sender modifier state is needed.
class X11KeyEventTranslator {
public:
    explicit X11KeyEventTranslator(X11KeyboardMap map = {})
        : m_map(std::move(map)) {}

    const X11KeyboardMap& keyboardMap() const { return m_map; }
    void setKeyboardMap(X11KeyboardMap map) { m_map = std::move(map); }
    // The lock state the keyboard reports (it wins over the guess made at a Caps Lock press).
    void setCapsLockEngaged(bool engaged);
    // Forgets the held modifier keys (a keyboard went away with keys down).
    void forgetHeldKeys() { m_held.clear(); }

    // A modifier key (Right Control, Fn's stand-in, among them) gives a modifier change with the
    // modifiers after it; another key a key down or up with the held modifiers (no key code when the key
    // has none here). Releasing Caps Lock gives nothing: its press toggles the lock.
    std::optional<TessimarCore::KeyboardInputEvent> translate(int xKeycode, bool pressed);

private:
    X11KeyboardMap m_map;
    TessimarCore::HeldModifierKeys m_held;
    bool m_capsLock = false;
};

} // namespace OrvoKeyboardHelper
