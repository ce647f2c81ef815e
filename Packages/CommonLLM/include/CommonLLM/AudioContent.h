#pragma once

#include <CommonAuth/JsonReader.h>
#include <CommonLLM/ContentType.h>

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace CommonLLM {

// An audio part: the encoded bytes or an address, the length in seconds and the text when known.
struct AudioContent {
    std::optional<QByteArray> data;
    std::optional<QUrl> url;
    QString mimeType;
    std::optional<double> duration;
    std::optional<QString> transcript;

    static AudioContent mp3(const QByteArray& data, std::optional<double> duration = std::nullopt);
    static AudioContent wav(const QByteArray& data, std::optional<double> duration = std::nullopt);
    static AudioContent fromUrl(const QUrl& url, const QString& mimeType,
                                std::optional<double> duration = std::nullopt);

    ContentType type() const { return ContentType::audio; }

    QJsonObject toJson() const;
    static AudioContent fromJson(const CommonAuth::JsonReader& reader);

    friend bool operator==(const AudioContent&, const AudioContent&) = default;
};

} // namespace CommonLLM
