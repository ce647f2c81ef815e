#include <TessimarCore/Models/KeyboardSession/CaptureStartSignal.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>

namespace TessimarCore {

void CaptureStartSignal::write(RecordJsonWriter& writer) const {
    writer.optionalString("usageContext", usageContext)
        .uuid("sessionId", sessionId)
        .date("timestamp", timestamp)
        .optionalString("textBeforeCursor", textBeforeCursor)
        .optionalString("textAfterCursor", textAfterCursor)
        .optionalString("selectedText", selectedText)
        .optionalString("translationLanguageId", translationLanguageId)
        .boolean("isRetry", isRetry)
        .optionalUuid("retryTargetRecordID", retryTargetRecordID)
        .optionalEnumeration("purpose", purpose, &rawValue)
        .optionalUuid("echoSessionId", echoSessionId)
        .optionalUuid("echoTurnId", echoTurnId)
        .optionalBoolean("requiresStartupFence", requiresStartupFence);
}

CaptureStartSignal CaptureStartSignal::read(const RecordJsonReader& reader) {
    CaptureStartSignal signal;
    signal.usageContext = reader.optionalString("usageContext");
    signal.sessionId = reader.uuid("sessionId");
    signal.timestamp = reader.date("timestamp");
    signal.textBeforeCursor = reader.optionalString("textBeforeCursor");
    signal.textAfterCursor = reader.optionalString("textAfterCursor");
    signal.selectedText = reader.optionalString("selectedText");
    signal.translationLanguageId = reader.optionalString("translationLanguageId");
    signal.isRetry = reader.boolean("isRetry");
    signal.retryTargetRecordID = reader.optionalUuid("retryTargetRecordID");
    signal.purpose = reader.optionalEnumeration("purpose", &keyboardCapturePurposeFromRawValue);
    signal.echoSessionId = reader.optionalUuid("echoSessionId");
    signal.echoTurnId = reader.optionalUuid("echoTurnId");
    signal.requiresStartupFence = reader.optionalBoolean("requiresStartupFence");
    return signal;
}

} // namespace TessimarCore
