#include <Models/EditStopReason.h>

namespace OrvoKeyboardHelper {

QString editStopReasonRawValue(EditStopReason reason) {
    switch (reason) {
    case EditStopReason::abort:
        return QStringLiteral("abort");
    case EditStopReason::timeout:
        return QStringLiteral("timeout");
    case EditStopReason::focusChange:
        return QStringLiteral("focusChange");
    case EditStopReason::noFocus:
        return QStringLiteral("noFocus");
    case EditStopReason::unreadable:
        return QStringLiteral("unreadable");
    case EditStopReason::fieldCleared:
        return QStringLiteral("fieldCleared");
    case EditStopReason::largeModify:
        return QStringLiteral("largeModify");
    case EditStopReason::newInsertion:
        return QStringLiteral("newInsertion");
    case EditStopReason::noFocusAtStart:
        return QStringLiteral("noFocusAtStart");
    case EditStopReason::unreadableAtStart:
        return QStringLiteral("unreadableAtStart");
    case EditStopReason::keyboardDismissed:
        return QStringLiteral("keyboardDismissed");
    case EditStopReason::sessionEnded:
        return QStringLiteral("sessionEnded");
    }
    return QStringLiteral("abort");
}

} // namespace OrvoKeyboardHelper
