#pragma once

#include <QUuid>

#include <Models/RecordingContextNoticePresentation.h>
#include <optional>

namespace OrvoKeyboardHelper {

// The one microphone notice presented at a time, if any. Changes addressed to another operation's notice
// are refused, so a late step of a replaced notice cannot touch its successor.
struct RecordingContextNoticeLifecycle {
    std::optional<RecordingContextNoticePresentation> presentation;

    // Sets the phase when the presented notice belongs to `operationID`.
    bool transition(const QUuid& operationID, RecordingContextNoticePresentation::Phase phase) {
        if (!presents(operationID))
            return false;
        presentation->phase = phase;
        return true;
    }
    // Removes the presented notice when it belongs to `operationID`.
    bool clear(const QUuid& operationID) {
        if (!presents(operationID))
            return false;
        presentation.reset();
        return true;
    }

private:
    bool presents(const QUuid& operationID) const {
        return presentation && presentation->notice.operationID == operationID;
    }
};

} // namespace OrvoKeyboardHelper
