#pragma once

#include <CommonAuth/JsonReader.h>

#include <QString>

#include <optional>

namespace CommonAuth {

// One stored attachment of a feedback record.
struct FeedbackAttachmentResponse {
    QString id;
    QString source;
    std::optional<QString> tempFileId;
    QString objectKey;
    std::optional<QString> downloadUrl;
    std::optional<QString> originalFilename;
    std::optional<QString> contentType;
    std::optional<qint64> fileSize;
    // As received.
    QString createdAt;

    static FeedbackAttachmentResponse fromJson(const JsonReader& reader);
};

} // namespace CommonAuth
