#pragma once

namespace OrvoKeyboardHelper {

// The overlay's clipboard prompt after a dictation could not be inserted: the text is not yet on the
// clipboard, or it is.
enum class ClipboardRecoveryState { needsCopy, copied };

} // namespace OrvoKeyboardHelper
