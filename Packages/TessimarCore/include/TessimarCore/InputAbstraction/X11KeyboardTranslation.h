#pragma once

#include <TessimarCore/InputAbstraction/KeyModifiers.h>

#include <QtGlobal>

#include <bitset>
#include <optional>

namespace TessimarCore {

// How X key events become the key codes and modifiers this package works with (the codes stored in the
// shortcut configuration). Left Control stays Control while Right Control plays the Fn key (a desktop
// keyboard has no Fn key the X server sees); Alt (and AltGr) is Option, Super is Command; the XF86 Fn keysym
// is Fn too, where a keyboard reports it at all.
class X11KeyboardTranslation {
public:
    // The key code of an X keysym (as XkbKeycodeToKeysym gives it at level 0), or nothing for a key that
    // has none here.
    static std::optional<quint16> keyCode(quint32 keysym);
    // What holding the key adds to the modifiers: a side key gives its side and its family's bit
    // (left Control: control + leftControl); Shift and Fn their bit; nothing for other keys. Caps Lock is
    // a lock state and is tracked separately.
    static KeyModifiers heldModifier(quint16 keyCode);
    static bool isModifierKey(quint16 keyCode) {
        return !heldModifier(keyCode).isEmpty() || keyCode == capsLockKeyCode;
    }

    static constexpr quint16 capsLockKeyCode = 57;
};

// The modifiers held right now, kept from the presses and releases of modifier keys: XInput2 raw events
// carry no modifier state of their own.
class HeldModifierKeys {
public:
    // Records a press or release; false when the key is no modifier key.
    bool press(quint16 keyCode);
    bool release(quint16 keyCode);
    void setCapsLockEngaged(bool engaged) { m_capsLock = engaged; }
    // Forgets every held key (after the monitor lost track, such as on a device change).
    void clear() { m_held.reset(); }

    KeyModifiers modifiers() const;

private:
    std::bitset<128> m_held;
    bool m_capsLock = false;
};

} // namespace TessimarCore
