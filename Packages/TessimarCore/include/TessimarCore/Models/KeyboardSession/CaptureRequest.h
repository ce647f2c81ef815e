#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace TessimarCore {

class RecordJsonReader;
class RecordJsonWriter;

// One capture the keyboard asks the recording host for ("background.capture.request"); the host moves it
// through its statuses and completes it with a result or fails it with an error.
struct CaptureRequest {
    enum class Status { pending, processing, completed, failed };

    QUuid requestId;
    Status status = Status::pending;
    QDateTime captureStartTime;
    QDateTime createdAt;
    std::optional<QString> result;
    std::optional<QString> error;
    std::optional<QDateTime> completedAt;
    std::optional<QString> textBeforeCursor;
    std::optional<QString> textAfterCursor;
    std::optional<QString> selectedText;

    static QString rawValue(Status status);
    static std::optional<Status> statusFromRawValue(const QString& text);

    // How long the capture had run when the request was made, in seconds.
    double captureDuration() const;
    bool isPending() const { return status == Status::pending || status == Status::processing; }
    bool isCompleted() const { return status == Status::completed || status == Status::failed; }

    void write(RecordJsonWriter& writer) const;
    static CaptureRequest read(const RecordJsonReader& reader);

    friend bool operator==(const CaptureRequest&, const CaptureRequest&) = default;
};

} // namespace TessimarCore
