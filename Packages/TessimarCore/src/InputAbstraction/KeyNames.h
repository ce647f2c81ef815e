#pragma once

#include <QtGlobal>

namespace TessimarCore {

// The name of one key code (the virtual codes the X11 translation produces) on key caps (the helper's
// hints) and in the main program's display text. Where the two agree, `display` is null.
struct KeyName {
    quint16 keyCode;
    const char16_t* keyCap;
    const char16_t* display;
};

// The named key codes other than F1 to F20; nothing for any other code.
const KeyName* findKeyName(quint16 keyCode);

} // namespace TessimarCore
