#include <CommonKit/LogKit.h>

#include <Services/EditTracker.h>

namespace OrvoKeyboardHelper {

EditTracker& EditTracker::shared() {
    static EditTracker tracker;
    return tracker;
}

void EditTracker::abort() {
    stop(EditStopReason::abort);
}

void EditTracker::stop(EditStopReason reason) {
    if (!m_snapshot)
        return;
    const Snapshot snapshot = *std::exchange(m_snapshot, std::nullopt);
    // An abort reports no final text; any other stop reports the last text polled.
    std::optional<QString> finalText;
    QString source = QStringLiteral("none");
    if (reason != EditStopReason::abort && snapshot.lastPollText) {
        finalText = snapshot.lastPollText;
        source = QStringLiteral("lastPoll");
    }
    const QString raw = editStopReasonRawValue(reason);
    CommonKit::logInfo(QStringLiteral("EditTracker stopped: ") + raw, {QStringLiteral("EditTracker")});
    CommonKit::logInfo(QStringLiteral("[s=%1] STOP reason=%2 finalLen=%3 finalSrc=%4")
                           .arg(snapshot.sessionId.toString(QUuid::WithoutBraces).left(8), raw,
                                finalText ? QString::number(finalText->size()) : QStringLiteral("nil"),
                                source),
                       {QStringLiteral("EditTrace")});
    if (onEditDetected) {
        EditDetectionEvent event;
        event.refinedText = snapshot.refinedText;
        event.finalText = finalText;
        event.stopReason = reason;
        event.sessionId = snapshot.sessionId;
        event.sourceAppName = snapshot.sourceAppName;
        event.sourceBundleId = snapshot.sourceBundleId;
        event.baselineFieldContent = snapshot.baselineFieldContent;
        onEditDetected(event);
    }
}

} // namespace OrvoKeyboardHelper
