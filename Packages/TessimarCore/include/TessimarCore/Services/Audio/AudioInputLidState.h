#pragma once

#include <QString>

namespace TessimarCore {

// Whether a laptop's lid is shut; unknown counts as open.
enum class AudioInputLidState { open, closed, unknown };

// Reads /proc/acpi/button/lid/*/state (under `procRoot`): no lid at all is open, an unreadable state
// unknown.
AudioInputLidState currentAudioInputLidState(const QString& procRoot = QStringLiteral("/proc"));

} // namespace TessimarCore
