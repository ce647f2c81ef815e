#pragma once

#include <CommonAuth/AttachmentSource.h>

#include <QJsonObject>
#include <QString>

#include <optional>

namespace CommonAuth {

// A reference to a file stored beforehand; feedback never carries file bytes.
struct AttachmentInput {
    QString source;
    std::optional<QString> tempFileId;
    std::optional<QString> objectKey;
    std::optional<QString> downloadUrl;
    std::optional<QString> originalFilename;
    std::optional<QString> contentType;
    std::optional<qint64> fileSize;

    static AttachmentInput tempFile(const QString& id);
    static AttachmentInput presignedOss(const QString& objectKey, const QString& downloadUrl,
                                        const std::optional<QString>& originalFilename = std::nullopt,
                                        const std::optional<QString>& contentType = std::nullopt,
                                        std::optional<qint64> fileSize = std::nullopt);
    static AttachmentInput presignedR2(const QString& objectKey, const QString& downloadUrl,
                                       const std::optional<QString>& originalFilename = std::nullopt,
                                       const std::optional<QString>& contentType = std::nullopt,
                                       std::optional<qint64> fileSize = std::nullopt);

    QJsonObject toJson() const;
};

} // namespace CommonAuth
