#pragma once

#include <TessimarCore/Models/KeyboardCapturePurpose.h>

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace TessimarCore {

class RecordJsonReader;
class RecordJsonWriter;

// Asks for the capture of one capture session to start ("background.capture.start.signal"), with what the
// capture needs to know of its setting. Equal when all thirteen fields are equal.
struct CaptureStartSignal {
    // The wire value of the capture's CaptureUsageContext; readers take it with fromWireValue().
    std::optional<QString> usageContext;
    QUuid sessionId;
    QDateTime timestamp;
    std::optional<QString> textBeforeCursor;
    std::optional<QString> textAfterCursor;
    std::optional<QString> selectedText;
    std::optional<QString> translationLanguageId;
    bool isRetry = false;
    std::optional<QUuid> retryTargetRecordID;
    std::optional<KeyboardCapturePurpose> purpose;
    std::optional<QUuid> echoSessionId;
    std::optional<QUuid> echoTurnId;
    // Only true puts the start under the startup-cancellation fence.
    std::optional<bool> requiresStartupFence;

    KeyboardCapturePurpose resolvedPurpose() const {
        return purpose.value_or(KeyboardCapturePurpose::dictation);
    }

    void write(RecordJsonWriter& writer) const;
    static CaptureStartSignal read(const RecordJsonReader& reader);

    friend bool operator==(const CaptureStartSignal&, const CaptureStartSignal&) = default;
};

} // namespace TessimarCore
