#pragma once

#include <QString>

#include <optional>

namespace OrvoKeyboardHelper::RecordingContextNoticeSanitizer {

// A device name fit for one line of a notice: whitespace runs become one space, control and format
// characters go, the ends are trimmed, and at most 80 characters remain. Nothing when nothing is left.
std::optional<QString> deviceName(const std::optional<QString>& name);

} // namespace OrvoKeyboardHelper::RecordingContextNoticeSanitizer
