#pragma once

#include <CommonAuth/StorageRegion.h>
#include <CommonAuth/TempOSSPresignSource.h>

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <optional>

namespace CommonAuth {

// What a successful upload hands back: the object's key, its read addresses and the timings.
struct TempOSSUploadResult {
    std::optional<QString> objectKey;
    // The domestic read address when the reply gave one, else the download address.
    QUrl accessURL;
    QUrl downloadURL;
    QDateTime uploadedAt;
    StorageRegion storageRegion = StorageRegion::global;
    std::optional<TempOSSPresignSource> presignSource;
    // Seconds: obtaining the address (0 for a cached one), the PUT, the whole call.
    std::optional<double> ossRequestDuration;
    std::optional<double> ossUploadDuration;
    std::optional<double> ossTotalDuration;

    // 24 hours after the upload, whatever the reply said.
    QDateTime estimatedExpiresAt() const { return uploadedAt.addSecs(86'400); }
};

} // namespace CommonAuth
