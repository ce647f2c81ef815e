#pragma once

#include <CommonSettings/UserDefaults.h>

#include <QString>

#include <memory>

namespace OrvoKeyboard {

// The helper's request that the main program restart it to recover audio capture: pending while any
// value is stored under the key in the shared defaults.
namespace RecordingAudioHelperRestartRequest {

inline const QString key = QStringLiteral("OrvoKeyboard.PendingRecordingAudioHelperRestart");

inline bool isPending(const std::shared_ptr<CommonSettings::UserDefaults>& defaults) {
    return defaults && defaults->contains(key);
}

} // namespace RecordingAudioHelperRestartRequest
} // namespace OrvoKeyboard
