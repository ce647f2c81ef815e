#pragma once

namespace OrvoKeyboardHelper::ReduceMotionSetting {

// Whether the desktop asks for reduced motion: GNOME's animations switched off, or KDE's animation speed
// at zero. Off when the desktop says nothing.
bool isEnabled();

} // namespace OrvoKeyboardHelper::ReduceMotionSetting
