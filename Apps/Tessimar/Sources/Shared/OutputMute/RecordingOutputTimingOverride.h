#pragma once

#include <Shared/OutputMute/RecordingOutputTiming.h>

#include <QProcessEnvironment>
#include <QString>

namespace OrvoKeyboardHelper {

// Development builds only: lets a test give the real helper's output protection the deadlines a loaded
// machine needs, where syncing the journal can take seconds. The environment variable
// "ORVO_OUTPUT_MUTE_DEADLINES" holds a JSON object of milliseconds for "initialProtectionDeadline",
// "postStartProtectionDeadline" and "muteCallbackDeadline"; the holds and polls keep their values. A
// release build compiles the override out and never reads the variable.
class RecordingOutputTimingOverride {
public:
    RecordingOutputTimingOverride() = delete;

    static inline const QString environmentVariable = QStringLiteral("ORVO_OUTPUT_MUTE_DEADLINES");

    // `timing` with the deadlines of `environment`. Other keys, and values that are not whole numbers
    // of milliseconds from 1 to 600,000, are ignored with a warning; a value that is not a JSON object
    // changes nothing.
    static RecordingOutputTiming
    applied(RecordingOutputTiming timing,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
};

} // namespace OrvoKeyboardHelper
