#include "RecordingOutputProtectionError.h"

namespace OrvoKeyboardHelper {

QString RecordingOutputProtectionError::errorDescription() const {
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
    }
    return QStringLiteral("unknown");
}

} // namespace OrvoKeyboardHelper
