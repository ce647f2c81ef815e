#pragma once

namespace OrvoKeyboardHelper {

enum class TextInsertionRoute { accessibilityFirst, pasteOnly };

} // namespace OrvoKeyboardHelper
