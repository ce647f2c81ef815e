#pragma once

#include <CommonAuth/JsonReader.h>

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace CommonLLM {

// Audio a model returned with its answer; `data` holds the bytes as Base64 text.
struct AudioResponseData {
    std::optional<QString> id;
    QString data;
    std::optional<QString> transcript;
    // Seconds since 1970-01-01T00:00:00Z.
    std::optional<qint64> expiresAt;

    // The bytes of `data` read as strict Base64; nothing when it is not valid Base64.
    std::optional<QByteArray> audioData() const;
    std::optional<QDateTime> expirationDate() const;
    // True only when `now` is strictly later than the expiration date.
    bool isExpired(const QDateTime& now = QDateTime::currentDateTimeUtc()) const;

    // Keys "id", "data", "transcript", "expires_at".
    QJsonObject toJson() const;
    static AudioResponseData fromJson(const CommonAuth::JsonReader& reader);

    friend bool operator==(const AudioResponseData&, const AudioResponseData&) = default;
};

} // namespace CommonLLM
