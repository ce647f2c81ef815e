#pragma once

#include <TessimarCore/InputAbstraction/KeyModifiers.h>

#include <QList>
#include <QtGlobal>

#include <array>
#include <optional>

struct _XDisplay;

namespace OrvoKeyboardHelper {

// The display's keyboard map as the event tap needs it: the key code (of the shortcut configuration) of
// each X keycode, the X keycodes of each key code, and the X modifier state under which a key press
// matching a shortcut can arrive. Built once per keymap; lookups touch no server.
class X11KeyboardMap {
public:
    static constexpr int keycodeCount = 256;
    // An X modifier mask meaning "under any modifiers" (AnyModifier).
    static constexpr unsigned anyModifier = 1u << 15;

    X11KeyboardMap() = default;
    // `keysyms`: the level-0 keysym of each X keycode (0 for none); `modifierKeysyms`: the keysyms of the
    // keys of each of the eight X modifiers (Shift, Lock, Control, Mod1 to Mod5).
    X11KeyboardMap(const std::array<quint32, keycodeCount>& keysyms,
                   const std::array<QList<quint32>, 8>& modifierKeysyms);
    // The current map of the display.
    static X11KeyboardMap load(_XDisplay* display);

    std::optional<quint16> keyCode(int xKeycode) const {
        return xKeycode >= 0 && xKeycode < keycodeCount ? m_keyCodes[std::size_t(xKeycode)] : std::nullopt;
    }
    QList<int> xKeycodes(quint16 keyCode) const;

    // Every X modifier state a press of a key shortcut requiring `required` can come with: the required
    // modifiers in each of their X forms, with any of Shift, Control, Alt and Super added, and with Caps
    // Lock and Num Lock on or off. anyModifier alone when nothing is required.
    QList<unsigned> grabMasks(TessimarCore::KeyModifiers required) const;

private:
    // The X modifier mask a key with this keysym sets; 0 when it sets none.
    unsigned maskOf(quint32 keysym) const;
    QList<unsigned> familyMasks(const QList<quint32>& keysyms) const;

    std::array<std::optional<quint16>, keycodeCount> m_keyCodes{};
    std::array<QList<quint32>, 8> m_modifierKeysyms;
};

} // namespace OrvoKeyboardHelper
