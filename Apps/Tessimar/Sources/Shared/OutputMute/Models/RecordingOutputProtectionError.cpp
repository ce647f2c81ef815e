#include "RecordingOutputProtectionError.h"

namespace OrvoKeyboardHelper {

QString RecordingOutputProtectionError::errorDescription() const {
    switch (m_code) {
    case Code::outputRouteTemporarilyUnavailable:
        return QStringLiteral("The current audio output is temporarily unavailable.");
    case Code::captureStillActive:
        return QStringLiteral("A previous microphone capture is still stopping.");
    case Code::recoveryBlocked:
        return QStringLiteral("System audio recovery must finish before protected recording can start.");
    case Code::noDefaultOutput:
        return QStringLiteral("No default audio output is available.");
    case Code::outputCannotBeMuted:
        return QStringLiteral("The current audio output cannot be muted safely.");
    case Code::outputRouteUnclassified:
        return QStringLiteral("The current audio output route could not be identified safely.");
    case Code::muteBarrierFailed:
        return QStringLiteral("System audio mute could not be verified.");
    case Code::journalUnwritable:
        if (m_storageFault == CommonKit::StorageFault::readOnly)
            return QStringLiteral("The disk that keeps track of paused audio is read-only.");
        if (m_storageFault == CommonKit::StorageFault::denied)
            return QStringLiteral("The folder that keeps track of paused audio may not be written.");
        return QStringLiteral("The disk that keeps track of paused audio is full.");
    }
    return QStringLiteral("Other audio could not be paused for the recording.");
}

QString RecordingOutputProtectionError::technicalDescription() const {
    switch (m_code) {
    case Code::outputRouteTemporarilyUnavailable:
        return QStringLiteral("outputRouteTemporarilyUnavailable(%1)").arg(m_detail);
    case Code::captureStillActive:
        return QStringLiteral("captureStillActive");
    case Code::recoveryBlocked:
        return QStringLiteral("recoveryBlocked");
    case Code::noDefaultOutput:
        return QStringLiteral("noDefaultOutput");
    case Code::outputCannotBeMuted:
        return QStringLiteral("outputCannotBeMuted");
    case Code::outputRouteUnclassified:
        return QStringLiteral("outputRouteUnclassified");
    case Code::muteBarrierFailed:
        return QStringLiteral("muteBarrierFailed");
    case Code::journalUnwritable:
        return QStringLiteral("journalUnwritable(%1)")
            .arg(CommonKit::storageFaultName(m_storageFault.value_or(CommonKit::StorageFault::full)));
    }
    return QStringLiteral("unknown");
}

} // namespace OrvoKeyboardHelper
