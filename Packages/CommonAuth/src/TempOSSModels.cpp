#include <CommonAuth/CachedPresignedURL.h>
#include <CommonAuth/PresignedURLRequest.h>
#include <CommonAuth/PresignedURLResponse.h>
#include <CommonAuth/TempOSSPresignSource.h>
#include <CommonAuth/WorkerPresignRequest.h>

#include <algorithm>

namespace CommonAuth {
namespace {

QUrl requiredURL(const JsonReader& reader, const QString& key) {
    const QString text = reader.requiredString(key);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || text.isEmpty())
        reader.fail(key, QStringLiteral("not a URL"));
    return url;
}

PresignedURLResponse::UploadInfo readUpload(const JsonReader& reader) {
    PresignedURLResponse::UploadInfo upload;
    upload.url = requiredURL(reader, QStringLiteral("url"));
    upload.method = reader.requiredString(QStringLiteral("method"));
    if (reader.has(QStringLiteral("headers"))) {
        if (!reader.object().value(QStringLiteral("headers")).isObject())
            reader.fail(QStringLiteral("headers"), QStringLiteral("expected an object of strings"));
        upload.headers = reader.stringMapIfPresent(QStringLiteral("headers"));
        if (!upload.headers)
            reader.fail(QStringLiteral("headers"), QStringLiteral("expected an object of strings"));
    }
    upload.expiresAt = reader.requiredInt(QStringLiteral("expires_at"));
    return upload;
}

PresignedURLResponse::DownloadInfo readDownload(const JsonReader& reader) {
    PresignedURLResponse::DownloadInfo download;
    download.url = requiredURL(reader, QStringLiteral("url"));
    if (reader.has(QStringLiteral("domestic_url")))
        download.domesticURL = requiredURL(reader, QStringLiteral("domestic_url"));
    download.expiresAt = reader.requiredInt(QStringLiteral("expires_at"));
    return download;
}

} // namespace

QJsonObject PresignedURLRequest::toJson() const {
    QJsonObject object{{QStringLiteral("content_type"), contentType},
                       {QStringLiteral("file_size"), fileSize}};
    insertIfPresent(object, QStringLiteral("filename"), filename);
    insertIfPresent(object, QStringLiteral("storage_region"), storageRegion);
    return object;
}

QJsonObject WorkerPresignRequest::toJson() const {
    return {{QStringLiteral("content_type"), contentType}};
}

PresignedURLResponse PresignedURLResponse::fromJson(const JsonReader& reader) {
    return {reader.requiredString(QStringLiteral("object_key")),
            readUpload(reader.requiredObject(QStringLiteral("upload"))),
            readDownload(reader.requiredObject(QStringLiteral("download")))};
}

QString tempOSSPresignSourceRawValue(TempOSSPresignSource source) {
    return source == TempOSSPresignSource::worker ? QStringLiteral("worker") : QStringLiteral("central");
}

std::optional<TempOSSPresignSource> tempOSSPresignSourceFromRawValue(const QString& rawValue) {
    for (const auto source : {TempOSSPresignSource::worker, TempOSSPresignSource::central}) {
        if (tempOSSPresignSourceRawValue(source) == rawValue)
            return source;
    }
    return std::nullopt;
}

double CachedPresignedURL::remainingLifetime(const QDateTime& at) const {
    const double nowSeconds = double(at.toMSecsSinceEpoch()) / 1000.0;
    return double(std::min(presigned.upload.expiresAt, presigned.download.expiresAt)) - nowSeconds;
}

} // namespace CommonAuth
