#pragma once

#include <QString>

namespace OrvoKeyboardHelper {

// Why the edit tracker stopped following a field.
enum class EditStopReason {
    abort,
    timeout,
    focusChange,
    noFocus,
    unreadable,
    fieldCleared,
    largeModify,
    newInsertion,
    noFocusAtStart,
    unreadableAtStart,
    keyboardDismissed,
    sessionEnded
};

QString editStopReasonRawValue(EditStopReason reason);

} // namespace OrvoKeyboardHelper
