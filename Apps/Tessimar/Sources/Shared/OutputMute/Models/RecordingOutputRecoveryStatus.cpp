#include <Shared/OutputMute/Models/RecordingOutputRecoveryStatus.h>

namespace OrvoKeyboardHelper {

QString logName(RecordingOutputRecoveryStatus status) {
    switch (status) {
    case RecordingOutputRecoveryStatus::none:
        return QStringLiteral("none");
    case RecordingOutputRecoveryStatus::recoverable:
        return QStringLiteral("recoverable");
    case RecordingOutputRecoveryStatus::blockedEvidence:
        return QStringLiteral("blockedEvidence");
    case RecordingOutputRecoveryStatus::capacityBlocked:
        return QStringLiteral("capacityBlocked");
    }
    return {};
}

} // namespace OrvoKeyboardHelper
