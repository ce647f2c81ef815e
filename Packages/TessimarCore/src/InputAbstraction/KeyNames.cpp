#include "KeyNames.h"

#include <algorithm>
#include <array>

namespace TessimarCore {
namespace {

constexpr std::array<KeyName, 61> keyNames{{
    // Letters.
    {0, u"A", nullptr},
    {1, u"S", nullptr},
    {2, u"D", nullptr},
    {3, u"F", nullptr},
    {4, u"H", nullptr},
    {5, u"G", nullptr},
    {6, u"Z", nullptr},
    {7, u"X", nullptr},
    {8, u"C", nullptr},
    {9, u"V", nullptr},
    {11, u"B", nullptr},
    {12, u"Q", nullptr},
    {13, u"W", nullptr},
    {14, u"E", nullptr},
    {15, u"R", nullptr},
    {16, u"Y", nullptr},
    {17, u"T", nullptr},
    {31, u"O", nullptr},
    {32, u"U", nullptr},
    {34, u"I", nullptr},
    {35, u"P", nullptr},
    {37, u"L", nullptr},
    {38, u"J", nullptr},
    {40, u"K", nullptr},
    {45, u"N", nullptr},
    {46, u"M", nullptr},
    // Digits.
    {18, u"1", nullptr},
    {19, u"2", nullptr},
    {20, u"3", nullptr},
    {21, u"4", nullptr},
    {23, u"5", nullptr},
    {22, u"6", nullptr},
    {26, u"7", nullptr},
    {28, u"8", nullptr},
    {25, u"9", nullptr},
    {29, u"0", nullptr},
    // Punctuation.
    {24, u"=", nullptr},
    {27, u"-", nullptr},
    {30, u"]", nullptr},
    {33, u"[", nullptr},
    {39, u"'", nullptr},
    {41, u";", nullptr},
    {42, u"\\", nullptr},
    {43, u",", nullptr},
    {44, u"/", nullptr},
    {47, u".", nullptr},
    {50, u"`", nullptr},
    // Named keys: key caps in lower case, the display text capitalised.
    {36, u"return", u"Return"},
    {48, u"tab", u"Tab"},
    {49, u"space", u"Space"},
    {51, u"delete", u"Delete"},
    {53, u"esc", u"Escape"},
    {115, u"home", u"Home"},
    {116, u"page up", u"Page Up"},
    {117, u"⌦", nullptr},
    {119, u"end", u"End"},
    {121, u"page down", u"Page Down"},
    {123, u"←", nullptr},
    {124, u"→", nullptr},
    {125, u"↓", nullptr},
    {126, u"↑", nullptr},
}};

} // namespace

const KeyName* findKeyName(quint16 keyCode) {
    const auto found = std::find_if(keyNames.begin(), keyNames.end(),
                                    [keyCode](const KeyName& name) { return name.keyCode == keyCode; });
    return found == keyNames.end() ? nullptr : &*found;
}

} // namespace TessimarCore
