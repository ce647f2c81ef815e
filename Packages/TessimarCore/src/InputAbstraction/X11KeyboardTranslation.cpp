#include <TessimarCore/InputAbstraction/X11KeyboardTranslation.h>

#include <algorithm>
#include <array>
#include <utility>

namespace TessimarCore {
namespace {

struct Entry {
    quint32 keysym;
    quint16 keyCode;
};

// Sorted by keysym for binary search; the values are X11 keysyms (X11/keysymdef.h, X11/XF86keysym.h).
constexpr auto table = [] {
    auto entries = std::to_array<Entry>({
        // Latin letters, lower and upper case.
        {0x41, 0},
        {0x42, 11},
        {0x43, 8},
        {0x44, 2},
        {0x45, 14},
        {0x46, 3},
        {0x47, 5},
        {0x48, 4},
        {0x49, 34},
        {0x4a, 38},
        {0x4b, 40},
        {0x4c, 37},
        {0x4d, 46},
        {0x4e, 45},
        {0x4f, 31},
        {0x50, 35},
        {0x51, 12},
        {0x52, 15},
        {0x53, 1},
        {0x54, 17},
        {0x55, 32},
        {0x56, 9},
        {0x57, 13},
        {0x58, 7},
        {0x59, 16},
        {0x5a, 6},
        {0x61, 0},
        {0x62, 11},
        {0x63, 8},
        {0x64, 2},
        {0x65, 14},
        {0x66, 3},
        {0x67, 5},
        {0x68, 4},
        {0x69, 34},
        {0x6a, 38},
        {0x6b, 40},
        {0x6c, 37},
        {0x6d, 46},
        {0x6e, 45},
        {0x6f, 31},
        {0x70, 35},
        {0x71, 12},
        {0x72, 15},
        {0x73, 1},
        {0x74, 17},
        {0x75, 32},
        {0x76, 9},
        {0x77, 13},
        {0x78, 7},
        {0x79, 16},
        {0x7a, 6},
        // Space, digits and punctuation of the unshifted level.
        {0x20, 49},
        {0x27, 39},
        {0x2c, 43},
        {0x2d, 27},
        {0x2e, 47},
        {0x2f, 44},
        {0x30, 29},
        {0x31, 18},
        {0x32, 19},
        {0x33, 20},
        {0x34, 21},
        {0x35, 23},
        {0x36, 22},
        {0x37, 26},
        {0x38, 28},
        {0x39, 25},
        {0x3b, 41},
        {0x3d, 24},
        {0x5b, 33},
        {0x5c, 42},
        {0x5d, 30},
        {0x60, 50},
        // ISO_Level3_Shift (AltGr) and ISO_Left_Tab.
        {0xfe03, 61},
        {0xfe20, 48},
        // BackSpace, Tab, Return, Escape.
        {0xff08, 51},
        {0xff09, 48},
        {0xff0d, 36},
        {0xff1b, 53},
        // Home, Left, Up, Right, Down, Prior, Next, End.
        {0xff50, 115},
        {0xff51, 123},
        {0xff52, 126},
        {0xff53, 124},
        {0xff54, 125},
        {0xff55, 116},
        {0xff56, 121},
        {0xff57, 119},
        // Print, Insert (the Help key's place), Menu, Num_Lock (Clear).
        {0xff61, 108},
        {0xff63, 114},
        {0xff67, 110},
        {0xff7f, 71},
        // Keypad: Enter, Multiply, Add, Subtract, Decimal, Divide, 0-9, Equal.
        {0xff8d, 76},
        {0xffaa, 67},
        {0xffab, 69},
        {0xffad, 78},
        {0xffae, 65},
        {0xffaf, 75},
        {0xffb0, 82},
        {0xffb1, 83},
        {0xffb2, 84},
        {0xffb3, 85},
        {0xffb4, 86},
        {0xffb5, 87},
        {0xffb6, 88},
        {0xffb7, 89},
        {0xffb8, 91},
        {0xffb9, 92},
        {0xffbd, 81},
        // F1 to F20.
        {0xffbe, 122},
        {0xffbf, 120},
        {0xffc0, 99},
        {0xffc1, 118},
        {0xffc2, 96},
        {0xffc3, 97},
        {0xffc4, 98},
        {0xffc5, 100},
        {0xffc6, 101},
        {0xffc7, 109},
        {0xffc8, 103},
        {0xffc9, 111},
        {0xffca, 105},
        {0xffcb, 107},
        {0xffcc, 113},
        {0xffcd, 106},
        {0xffce, 64},
        {0xffcf, 79},
        {0xffd0, 80},
        {0xffd1, 90},
        // Shift_L, Shift_R, Control_L, Control_R, Caps_Lock, Meta_L, Meta_R, Alt_L, Alt_R, Super_L, Super_R.
        // A desktop keyboard has no Fn key the X server sees, so Right Control plays its part.
        {0xffe1, 56},
        {0xffe2, 60},
        {0xffe3, 59},
        {0xffe4, 63},
        {0xffe5, 57},
        {0xffe7, 58},
        {0xffe8, 61},
        {0xffe9, 58},
        {0xffea, 61},
        {0xffeb, 55},
        {0xffec, 54},
        // Delete (forward delete).
        {0xffff, 117},
        // XF86AudioLowerVolume, XF86AudioMute, XF86AudioRaiseVolume.
        {0x1008ff11, 73},
        {0x1008ff12, 74},
        {0x1008ff13, 72},
        // XF86Fn, XF86EmojiPicker (the globe key).
        {0x100811d0, 63},
        {0x10081249, 179},
    });
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.keysym < b.keysym; });
    return entries;
}();

} // namespace

std::optional<quint16> X11KeyboardTranslation::keyCode(quint32 keysym) {
    const auto found =
        std::lower_bound(table.begin(), table.end(), keysym,
                         [](const Entry& entry, quint32 value) { return entry.keysym < value; });
    if (found == table.end() || found->keysym != keysym)
        return std::nullopt;
    return found->keyCode;
}

KeyModifiers X11KeyboardTranslation::heldModifier(quint16 code) {
    switch (code) {
    case KeyModifiers::leftControlKeyCode:
        return KeyModifiers::control() | KeyModifiers::leftControl();
    case KeyModifiers::rightControlKeyCode:
        return KeyModifiers::control() | KeyModifiers::rightControl();
    case KeyModifiers::leftOptionKeyCode:
        return KeyModifiers::option() | KeyModifiers::leftOption();
    case KeyModifiers::rightOptionKeyCode:
        return KeyModifiers::option() | KeyModifiers::rightOption();
    case KeyModifiers::leftCommandKeyCode:
        return KeyModifiers::command() | KeyModifiers::leftCommand();
    case KeyModifiers::rightCommandKeyCode:
        return KeyModifiers::command() | KeyModifiers::rightCommand();
    case 56: // left Shift
    case 60: // right Shift
        return KeyModifiers::shift();
    case 63: // Fn
        return KeyModifiers::fn();
    default:
        return KeyModifiers::none();
    }
}

bool HeldModifierKeys::press(quint16 keyCode) {
    if (X11KeyboardTranslation::heldModifier(keyCode).isEmpty())
        return false;
    m_held.set(keyCode);
    return true;
}

bool HeldModifierKeys::release(quint16 keyCode) {
    if (X11KeyboardTranslation::heldModifier(keyCode).isEmpty())
        return false;
    m_held.reset(keyCode);
    return true;
}

KeyModifiers HeldModifierKeys::modifiers() const {
    KeyModifiers modifiers;
    for (quint16 code = 54; code <= 63; ++code) {
        if (m_held.test(code))
            modifiers.insert(X11KeyboardTranslation::heldModifier(code));
    }
    if (m_capsLock)
        modifiers.insert(KeyModifiers::capsLock());
    return modifiers;
}

} // namespace TessimarCore
