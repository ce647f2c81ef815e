#pragma once

namespace OrvoKeyboardHelper {

// What the error prompt's button does: retry, dismiss, or wait until the retry material is written.
enum class ErrorPopupActionKind { retry, dismiss, waitingRetryMaterial };

} // namespace OrvoKeyboardHelper
