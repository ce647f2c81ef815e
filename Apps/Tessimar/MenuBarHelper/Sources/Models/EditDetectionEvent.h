#pragma once

#include <QString>
#include <QUuid>

#include <Models/EditStopReason.h>
#include <optional>

namespace OrvoKeyboardHelper {

// The user's corrections after an insertion, as the edit tracker hands them to the edit detection handler.
struct EditDetectionEvent {
    QString refinedText;
    std::optional<QString> finalText;
    EditStopReason stopReason = EditStopReason::abort;
    std::optional<QUuid> recordID;
    QUuid sessionId;
    std::optional<QString> sourceAppName;
    std::optional<QString> sourceBundleId;
    std::optional<QString> baselineFieldContent;
    std::optional<QString> isolatedInsertedSpan;
    bool requiresBundlePrivacyGate = true;
};

} // namespace OrvoKeyboardHelper
