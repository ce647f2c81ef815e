#pragma once

#include <CommonAuth/JsonReader.h>

#include <QMap>
#include <QString>
#include <QUrl>

#include <optional>

namespace CommonAuth {

// A pre-signed upload address with the headers its signature covers, and where the object can be read.
// The upload address is a credential: it is never logged.
struct PresignedURLResponse {
    struct UploadInfo {
        QUrl url;
        // Named by the service, not used: the upload is always a PUT.
        QString method;
        // Unix seconds at which the address stops working.
        qint64 expiresAt = 0;
        std::optional<QMap<QString, QString>> headers;

        friend bool operator==(const UploadInfo&, const UploadInfo&) = default;
    };
    struct DownloadInfo {
        QUrl url;
        std::optional<QUrl> domesticURL;
        qint64 expiresAt = 0;

        friend bool operator==(const DownloadInfo&, const DownloadInfo&) = default;
    };

    QString objectKey;
    UploadInfo upload;
    DownloadInfo download;

    QUrl uploadURL() const { return upload.url; }
    // The domestic address when there is one, else the download address.
    QUrl accessURL() const { return download.domesticURL.value_or(download.url); }

    // Throws CommonKit::DecodingError.
    static PresignedURLResponse fromJson(const JsonReader& reader);

    friend bool operator==(const PresignedURLResponse&, const PresignedURLResponse&) = default;
};

} // namespace CommonAuth
