#pragma once

#include <QString>

namespace TessimarCore {

// Whether the user chose a particular microphone or the system default.
enum class AudioInputSelectionPreferenceKind { systemDefault, explicitDevice };

QString rawValue(AudioInputSelectionPreferenceKind kind);

} // namespace TessimarCore
