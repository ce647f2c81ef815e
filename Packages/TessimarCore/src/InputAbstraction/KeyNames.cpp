#include "KeyNames.h"

#include <algorithm>
#include <array>

namespace TessimarCore {
namespace {

constexpr std::array<KeyName, 63> keyNames{{
    // Letters.
    {0, u"A"},
    {1, u"S"},
    {2, u"D"},
    {3, u"F"},
    {4, u"H"},
    {5, u"G"},
    {6, u"Z"},
    {7, u"X"},
    {8, u"C"},
    {9, u"V"},
    {11, u"B"},
    {12, u"Q"},
    {13, u"W"},
    {14, u"E"},
    {15, u"R"},
    {16, u"Y"},
    {17, u"T"},
    {31, u"O"},
    {32, u"U"},
    {34, u"I"},
    {35, u"P"},
    {37, u"L"},
    {38, u"J"},
    {40, u"K"},
    {45, u"N"},
    {46, u"M"},
    // Digits.
    {18, u"1"},
    {19, u"2"},
    {20, u"3"},
    {21, u"4"},
    {23, u"5"},
    {22, u"6"},
    {26, u"7"},
    {28, u"8"},
    {25, u"9"},
    {29, u"0"},
    // Punctuation.
    {24, u"="},
    {27, u"-"},
    {30, u"]"},
    {33, u"["},
    {39, u"'"},
    {41, u";"},
    {42, u"\\"},
    {43, u","},
    {44, u"/"},
    {47, u"."},
    {50, u"`"},
    // Named keys, as a PC keyboard's caps name them; Space is named in the interface language.
    {36, u"Enter"},
    {48, u"Tab"},
    {51, u"Backspace"},
    {53, u"Esc"},
    {115, u"Home"},
    {116, u"Page Up"},
    {117, u"Delete"},
    {119, u"End"},
    {121, u"Page Down"},
    {123, u"←"},
    {124, u"→"},
    {125, u"↓"},
    {126, u"↑"},
    {108, u"Print"},
    {110, u"Menu"},
    {114, u"Insert"},
}};

} // namespace

const KeyName* findKeyName(quint16 keyCode) {
    const auto found = std::find_if(keyNames.begin(), keyNames.end(),
                                    [keyCode](const KeyName& name) { return name.keyCode == keyCode; });
    return found == keyNames.end() ? nullptr : &*found;
}

} // namespace TessimarCore
