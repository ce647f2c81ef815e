#include <TessimarCore/InputAbstraction/X11KeyboardTranslation.h>

#include <Platform/X11/X11KeyboardMap.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace OrvoKeyboardHelper {

using TessimarCore::KeyModifiers;

namespace {

constexpr quint32 fnKeysym = 0x100811d0; // XF86Fn

} // namespace

X11KeyboardMap::X11KeyboardMap(const std::array<quint32, keycodeCount>& keysyms,
                               const std::array<QList<quint32>, 8>& modifierKeysyms)
    : m_modifierKeysyms(modifierKeysyms) {
    for (int keycode = 0; keycode < keycodeCount; ++keycode) {
        if (const quint32 keysym = keysyms[std::size_t(keycode)])
            m_keyCodes[std::size_t(keycode)] = TessimarCore::X11KeyboardTranslation::keyCode(keysym);
    }
}

X11KeyboardMap X11KeyboardMap::load(_XDisplay* display) {
    std::array<quint32, keycodeCount> keysyms{};
    int minimum = 0, maximum = 0;
    XDisplayKeycodes(display, &minimum, &maximum);
    for (int keycode = std::max(minimum, 0); keycode <= std::min(maximum, keycodeCount - 1); ++keycode)
        keysyms[std::size_t(keycode)] = quint32(XkbKeycodeToKeysym(display, KeyCode(keycode), 0, 0));
    std::array<QList<quint32>, 8> modifierKeysyms;
    if (XModifierKeymap* modifiers = XGetModifierMapping(display)) {
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int slot = 0; slot < modifiers->max_keypermod; ++slot) {
                const KeyCode keycode = modifiers->modifiermap[modifier * modifiers->max_keypermod + slot];
                if (keycode != 0)
                    modifierKeysyms[std::size_t(modifier)].append(keysyms[keycode]);
            }
        }
        XFreeModifiermap(modifiers);
    }
    return X11KeyboardMap(keysyms, modifierKeysyms);
}

QList<int> X11KeyboardMap::xKeycodes(quint16 code) const {
    QList<int> keycodes;
    for (int keycode = 0; keycode < keycodeCount; ++keycode) {
        if (m_keyCodes[std::size_t(keycode)] == code)
            keycodes.append(keycode);
    }
    return keycodes;
}

unsigned X11KeyboardMap::maskOf(quint32 keysym) const {
    for (int modifier = 0; modifier < 8; ++modifier) {
        if (m_modifierKeysyms[std::size_t(modifier)].contains(keysym))
            return 1u << modifier;
    }
    return 0;
}

QList<unsigned> X11KeyboardMap::familyMasks(const QList<quint32>& keysyms) const {
    QList<unsigned> masks;
    for (const quint32 keysym : keysyms) {
        const unsigned mask = maskOf(keysym);
        if (mask != 0 && !masks.contains(mask))
            masks.append(mask);
    }
    // A family no X modifier carries leaves the state alone.
    if (masks.isEmpty())
        masks.append(0);
    return masks;
}

QList<unsigned> X11KeyboardMap::grabMasks(KeyModifiers required) const {
    const KeyModifiers families = required & KeyModifiers::principal();
    if (families.isEmpty())
        return {anyModifier};
    struct Family {
        KeyModifiers bit;
        QList<quint32> keysyms;
    };
    // Right Control plays Fn; Alt and AltGr are both Option.
    const Family table[] = {
        {KeyModifiers::fn(), {XK_Control_R, fnKeysym}},
        {KeyModifiers::control(), {XK_Control_L}},
        {KeyModifiers::option(), {XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_ISO_Level3_Shift}},
        {KeyModifiers::command(), {XK_Super_L, XK_Super_R}},
        {KeyModifiers::shift(), {XK_Shift_L, XK_Shift_R}},
    };
    QList<unsigned> bases{0};
    for (const Family& family : table) {
        if (!families.contains(family.bit))
            continue;
        QList<unsigned> combined;
        for (const unsigned base : bases) {
            for (const unsigned mask : familyMasks(family.keysyms)) {
                if (!combined.contains(base | mask))
                    combined.append(base | mask);
            }
        }
        bases = combined;
    }
    const unsigned optional[] = {ShiftMask, ControlMask, maskOf(XK_Alt_L), maskOf(XK_Super_L)};
    const unsigned numLock = maskOf(XK_Num_Lock);
    const unsigned locks[] = {0, LockMask, numLock, LockMask | numLock};
    QList<unsigned> masks;
    for (const unsigned base : bases) {
        for (unsigned subset = 0; subset < 16; ++subset) {
            unsigned extra = 0;
            for (unsigned bit = 0; bit < 4; ++bit) {
                if (subset & (1u << bit))
                    extra |= optional[bit];
            }
            for (const unsigned lock : locks) {
                const unsigned mask = base | extra | lock;
                if (!masks.contains(mask))
                    masks.append(mask);
            }
        }
    }
    return masks;
}

} // namespace OrvoKeyboardHelper
