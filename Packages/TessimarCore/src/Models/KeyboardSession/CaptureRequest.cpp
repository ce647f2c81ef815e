#include "TextTable.h"

#include <TessimarCore/Models/KeyboardSession/BackgroundRecordingState.h>
#include <TessimarCore/Models/KeyboardSession/CaptureRequest.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonReader.h>
#include <TessimarCore/Models/KeyboardSession/RecordJsonWriter.h>

namespace TessimarCore {
namespace {

using Status = CaptureRequest::Status;

constexpr detail::TextTable<Status, 4> statuses{{
    {Status::pending, "pending"},
    {Status::processing, "processing"},
    {Status::completed, "completed"},
    {Status::failed, "failed"},
}};

} // namespace

QString CaptureRequest::rawValue(Status status) {
    return detail::textOf(statuses, status);
}

std::optional<Status> CaptureRequest::statusFromRawValue(const QString& text) {
    return detail::valueOf(statuses, text);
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
