#pragma once

namespace OrvoKeyboardHelper {

// The one button an error prompt offers.
enum class OverlayErrorPromptAction { retry, recordAgain, dismiss };

} // namespace OrvoKeyboardHelper
