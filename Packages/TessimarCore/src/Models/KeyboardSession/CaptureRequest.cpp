#include "TextTable.h"

#include <TessimarCore/Models/KeyboardSession/BackgroundRecordingState.h>
#include <TessimarCore/Models/KeyboardSession/CaptureRequest.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>

namespace TessimarCore {
namespace {

using RequestStatus = CaptureRequest::Status;

constexpr detail::TextTable<RequestStatus, 4> requestStatuses{{
    {RequestStatus::pending, "pending"},
    {RequestStatus::processing, "processing"},
    {RequestStatus::completed, "completed"},
    {RequestStatus::failed, "failed"},
}};

} // namespace

QString CaptureRequest::rawValue(RequestStatus status) {
    return detail::textOf(requestStatuses, status);
}

std::optional<RequestStatus> CaptureRequest::statusFromRawValue(const QString& text) {
    return detail::valueOf(requestStatuses, text);
}

double CaptureRequest::captureDuration() const {
    return secondsBetween(captureStartTime, createdAt);
}

void CaptureRequest::write(RecordJsonWriter& writer) const {
    writer.uuid("requestId", requestId)
        .string("status", rawValue(status))
        .date("captureStartTime", captureStartTime)
        .date("createdAt", createdAt)
        .optionalString("result", result)
        .optionalString("error", error)
        .optionalDate("completedAt", completedAt)
        .optionalString("textBeforeCursor", textBeforeCursor)
        .optionalString("textAfterCursor", textAfterCursor)
        .optionalString("selectedText", selectedText);
}

CaptureRequest CaptureRequest::read(const RecordJsonReader& reader) {
    CaptureRequest request;
    request.requestId = reader.uuid("requestId");
    request.status = reader.enumeration("status", &statusFromRawValue);
    request.captureStartTime = reader.date("captureStartTime");
    request.createdAt = reader.date("createdAt");
    request.result = reader.optionalString("result");
    request.error = reader.optionalString("error");
    request.completedAt = reader.optionalDate("completedAt");
    request.textBeforeCursor = reader.optionalString("textBeforeCursor");
    request.textAfterCursor = reader.optionalString("textAfterCursor");
    request.selectedText = reader.optionalString("selectedText");
    return request;
}

} // namespace TessimarCore
