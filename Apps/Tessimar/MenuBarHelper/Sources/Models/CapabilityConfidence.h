#pragma once

namespace OrvoKeyboardHelper {

// How sure a field-capability record is of its strategy.
enum class CapabilityConfidence { high, medium, low, none };

} // namespace OrvoKeyboardHelper
