#pragma once

namespace OrvoKeyboard {

// A page of the desktop's settings that either program may open for a permission the helper lacks.
enum class SettingsPane { microphone, accessibility };

} // namespace OrvoKeyboard
