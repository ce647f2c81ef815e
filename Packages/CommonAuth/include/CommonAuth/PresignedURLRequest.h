#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace CommonAuth {

// The body of the central presign request ("temp-oss/presigned").
struct PresignedURLRequest {
    QString contentType;
    qint64 fileSize = 0;
    std::optional<QString> filename;
    // A StorageRegion raw value.
    std::optional<QString> storageRegion;

    QJsonObject toJson() const;
};

} // namespace CommonAuth
