#pragma once

#include <QString>

namespace TessimarCore {

// How a recording ends: releasing the held primary key, or a later stop in one of the hands-free modes.
enum class RecordingMode { pushToTalk, handsFree, translationModeHandsFree };

QString caseName(RecordingMode mode);

} // namespace TessimarCore
