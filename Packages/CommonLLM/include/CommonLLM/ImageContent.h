#pragma once

#include <CommonAuth/JsonReader.h>
#include <CommonLLM/ContentType.h>

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace CommonLLM {

// An image part: the encoded bytes, an address, both or neither.
struct ImageContent {
    std::optional<QByteArray> data;
    std::optional<QUrl> url;
    QString mimeType;
    std::optional<QString> altText;

    static ImageContent jpeg(const QByteArray& data, std::optional<QString> altText = std::nullopt);
    static ImageContent png(const QByteArray& data, std::optional<QString> altText = std::nullopt);
    static ImageContent fromUrl(const QUrl& url, const QString& mimeType,
                                std::optional<QString> altText = std::nullopt);

    ContentType type() const { return ContentType::image; }

    QJsonObject toJson() const;
    static ImageContent fromJson(const CommonAuth::JsonReader& reader);

    friend bool operator==(const ImageContent&, const ImageContent&) = default;
};

} // namespace CommonLLM
