#pragma once

namespace OrvoKeyboardHelper {

// Where a field-capability record comes from: a prediction alone, observed insertions, or both.
enum class CapabilitySource { predictedOnly, observed, merged };

} // namespace OrvoKeyboardHelper
