#pragma once

#include <QString>

namespace TessimarCore {

// An error the user can retry or dismiss; shown by the `error` state.
enum class RecoverableError {
    noSpeechDetected,
    networkTimeout,
    refineTimeout,
    processingCancelled,
    recordingCancelled
};

QString caseName(RecoverableError error);
// The user-facing text, from the localisation key "error." + the case name.
QString localizedDescription(RecoverableError error);

} // namespace TessimarCore
