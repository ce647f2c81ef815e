#pragma once

#include <QtGlobal>

namespace TessimarCore {

// The name of one key code (the virtual codes the X11 translation produces) as a PC keyboard's cap reads
// it, the same on key caps and in display texts.
struct KeyName {
    quint16 keyCode;
    const char16_t* name;
};

// The named key codes other than Space and F1 to F20; nothing for any other code.
const KeyName* findKeyName(quint16 keyCode);

} // namespace TessimarCore
