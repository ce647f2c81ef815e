#include "StorageJson.h"

#include <CommonLLM/AudioContent.h>
#include <CommonLLM/FileContent.h>
#include <CommonLLM/ImageContent.h>
#include <CommonLLM/TextContent.h>
#include <CommonLLM/VideoContent.h>

namespace CommonLLM {

using CommonAuth::insertIfPresent;
using CommonAuth::JsonReader;
using namespace StorageJson;

namespace {

QJsonObject tagged(ContentType type) {
    return QJsonObject{{QStringLiteral("type"), type.rawValue()}};
}

} // namespace

QJsonObject TextContent::toJson() const {
    QJsonObject object = tagged(type());
    object.insert(QStringLiteral("text"), text);
    return object;
}

TextContent TextContent::fromJson(const JsonReader& reader) {
    return {reader.requiredString(QStringLiteral("text"))};
}

ImageContent ImageContent::jpeg(const QByteArray& data, std::optional<QString> altText) {
    return {data, std::nullopt, QStringLiteral("image/jpeg"), std::move(altText)};
}

ImageContent ImageContent::png(const QByteArray& data, std::optional<QString> altText) {
    return {data, std::nullopt, QStringLiteral("image/png"), std::move(altText)};
}

ImageContent ImageContent::fromUrl(const QUrl& url, const QString& mimeType, std::optional<QString> altText) {
    return {std::nullopt, url, mimeType, std::move(altText)};
}

QJsonObject ImageContent::toJson() const {
    QJsonObject object = tagged(type());
    insertBytes(object, QStringLiteral("data"), data);
    insertUrl(object, QStringLiteral("url"), url);
    object.insert(QStringLiteral("mimeType"), mimeType);
    insertIfPresent(object, QStringLiteral("altText"), altText);
    return object;
}

ImageContent ImageContent::fromJson(const JsonReader& reader) {
    return {optionalBytes(reader, QStringLiteral("data")), optionalUrl(reader, QStringLiteral("url")),
            reader.requiredString(QStringLiteral("mimeType")),
            reader.optionalString(QStringLiteral("altText"))};
}

AudioContent AudioContent::mp3(const QByteArray& data, std::optional<double> duration) {
    return {data, std::nullopt, QStringLiteral("audio/mp3"), duration, std::nullopt};
}

AudioContent AudioContent::wav(const QByteArray& data, std::optional<double> duration) {
    return {data, std::nullopt, QStringLiteral("audio/wav"), duration, std::nullopt};
}

AudioContent AudioContent::fromUrl(const QUrl& url, const QString& mimeType, std::optional<double> duration) {
    return {std::nullopt, url, mimeType, duration, std::nullopt};
}

QJsonObject AudioContent::toJson() const {
    QJsonObject object = tagged(type());
    insertBytes(object, QStringLiteral("data"), data);
    insertUrl(object, QStringLiteral("url"), url);
    object.insert(QStringLiteral("mimeType"), mimeType);
    insertIfPresent(object, QStringLiteral("duration"), duration);
    insertIfPresent(object, QStringLiteral("transcript"), transcript);
    return object;
}

AudioContent AudioContent::fromJson(const JsonReader& reader) {
    return {optionalBytes(reader, QStringLiteral("data")), optionalUrl(reader, QStringLiteral("url")),
            reader.requiredString(QStringLiteral("mimeType")),
            reader.optionalNumber(QStringLiteral("duration")),
            reader.optionalString(QStringLiteral("transcript"))};
}

VideoContent VideoContent::mp4(const QByteArray& data, std::optional<double> duration) {
    return {data, std::nullopt, QStringLiteral("video/mp4"), duration, std::nullopt};
}

VideoContent VideoContent::fromUrl(const QUrl& url, const QString& mimeType, std::optional<double> duration) {
    return {std::nullopt, url, mimeType, duration, std::nullopt};
}

QJsonObject VideoContent::toJson() const {
    QJsonObject object = tagged(type());
    insertBytes(object, QStringLiteral("data"), data);
    insertUrl(object, QStringLiteral("url"), url);
    object.insert(QStringLiteral("mimeType"), mimeType);
    insertIfPresent(object, QStringLiteral("duration"), duration);
    insertBytes(object, QStringLiteral("thumbnailData"), thumbnailData);
    return object;
}

VideoContent VideoContent::fromJson(const JsonReader& reader) {
    return {optionalBytes(reader, QStringLiteral("data")), optionalUrl(reader, QStringLiteral("url")),
            reader.requiredString(QStringLiteral("mimeType")),
            reader.optionalNumber(QStringLiteral("duration")),
            optionalBytes(reader, QStringLiteral("thumbnailData"))};
}

FileContent::FileContent(std::optional<QByteArray> data, std::optional<QUrl> url, QString mimeType,
                         QString fileName, std::optional<qint64> fileSize)
    : data(std::move(data))
    , url(std::move(url))
    , mimeType(std::move(mimeType))
    , fileName(std::move(fileName))
    , fileSize(fileSize) {
    if (!this->fileSize && this->data)
        this->fileSize = this->data->size();
}

FileContent FileContent::pdf(const QByteArray& data, const QString& fileName) {
    return FileContent(data, std::nullopt, QStringLiteral("application/pdf"), fileName);
}

FileContent FileContent::text(const QByteArray& data, const QString& fileName) {
    return FileContent(data, std::nullopt, QStringLiteral("text/plain"), fileName);
}

FileContent FileContent::json(const QByteArray& data, const QString& fileName) {
    return FileContent(data, std::nullopt, QStringLiteral("application/json"), fileName);
}

FileContent FileContent::fromUrl(const QUrl& url, const QString& mimeType, const QString& fileName) {
    return FileContent(std::nullopt, url, mimeType, fileName);
}

QJsonObject FileContent::toJson() const {
    QJsonObject object = tagged(type());
    insertBytes(object, QStringLiteral("data"), data);
    insertUrl(object, QStringLiteral("url"), url);
    object.insert(QStringLiteral("mimeType"), mimeType);
    object.insert(QStringLiteral("fileName"), fileName);
    insertIfPresent(object, QStringLiteral("fileSize"), fileSize);
    return object;
}

FileContent FileContent::fromJson(const JsonReader& reader) {
    FileContent read(
        optionalBytes(reader, QStringLiteral("data")), optionalUrl(reader, QStringLiteral("url")),
        reader.requiredString(QStringLiteral("mimeType")), reader.requiredString(QStringLiteral("fileName")));
    // The size as stored: the byte count of the data is not filled in on reading.
    read.fileSize = optionalInteger(reader, QStringLiteral("fileSize"));
    return read;
}

} // namespace CommonLLM
