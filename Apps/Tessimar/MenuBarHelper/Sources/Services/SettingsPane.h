#pragma once

namespace OrvoKeyboardHelper {

// A page of the desktop's settings that the helper may open for a permission it lacks.
enum class SettingsPane { microphone, accessibility };

} // namespace OrvoKeyboardHelper
