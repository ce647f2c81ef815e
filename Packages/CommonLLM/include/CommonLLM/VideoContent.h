#pragma once

#include <CommonAuth/JsonReader.h>
#include <CommonLLM/ContentType.h>

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace CommonLLM {

// A video part: the encoded bytes or an address, the length in seconds and a preview image.
struct VideoContent {
    std::optional<QByteArray> data;
    std::optional<QUrl> url;
    QString mimeType;
    std::optional<double> duration;
    std::optional<QByteArray> thumbnailData;

    static VideoContent mp4(const QByteArray& data, std::optional<double> duration = std::nullopt);
    static VideoContent fromUrl(const QUrl& url, const QString& mimeType,
                                std::optional<double> duration = std::nullopt);

    ContentType type() const { return ContentType::video; }

    QJsonObject toJson() const;
    static VideoContent fromJson(const CommonAuth::JsonReader& reader);

    friend bool operator==(const VideoContent&, const VideoContent&) = default;
};

} // namespace CommonLLM
