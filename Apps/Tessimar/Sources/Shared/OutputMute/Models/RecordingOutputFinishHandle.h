#pragma once

#include <CommonKit/TaskLauncher.h>

#include <QUuid>

namespace OrvoKeyboardHelper {

// The output finish scheduled for one recording operation; `token` tells one scheduling from another.
struct RecordingOutputFinishHandle {
    QUuid token;
    CommonKit::TaskHandle task;

    friend bool operator==(const RecordingOutputFinishHandle&, const RecordingOutputFinishHandle&) = default;
};

} // namespace OrvoKeyboardHelper
