#pragma once

#include <CommonAuth/JsonReader.h>
#include <CommonLLM/ContentType.h>

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace CommonLLM {

// A file part. Built without a size, it takes the byte count of its data (none without data); read from
// JSON it keeps exactly the size it was given.
struct FileContent {
    FileContent(std::optional<QByteArray> data, std::optional<QUrl> url, QString mimeType, QString fileName,
                std::optional<qint64> fileSize = std::nullopt);

    std::optional<QByteArray> data;
    std::optional<QUrl> url;
    QString mimeType;
    QString fileName;
    std::optional<qint64> fileSize;

    static FileContent pdf(const QByteArray& data, const QString& fileName);
    static FileContent text(const QByteArray& data, const QString& fileName);
    static FileContent json(const QByteArray& data, const QString& fileName);
    static FileContent fromUrl(const QUrl& url, const QString& mimeType, const QString& fileName);

    ContentType type() const { return ContentType::file; }

    QJsonObject toJson() const;
    static FileContent fromJson(const CommonAuth::JsonReader& reader);

    friend bool operator==(const FileContent&, const FileContent&) = default;
};

} // namespace CommonLLM
