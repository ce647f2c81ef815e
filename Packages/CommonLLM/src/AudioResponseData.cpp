#include "StorageJson.h"

#include <CommonLLM/AudioResponseData.h>

namespace CommonLLM {

std::optional<QByteArray> AudioResponseData::audioData() const {
    return StorageJson::bytesFromBase64(data);
}

std::optional<QDateTime> AudioResponseData::expirationDate() const {
    if (!expiresAt)
        return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(*expiresAt, Qt::UTC);
}

bool AudioResponseData::isExpired(const QDateTime& now) const {
    const auto expiration = expirationDate();
    return expiration && now > *expiration;
}

QJsonObject AudioResponseData::toJson() const {
    QJsonObject object;
    CommonAuth::insertIfPresent(object, QStringLiteral("id"), id);
    object.insert(QStringLiteral("data"), data);
    CommonAuth::insertIfPresent(object, QStringLiteral("transcript"), transcript);
    CommonAuth::insertIfPresent(object, QStringLiteral("expires_at"), expiresAt);
    return object;
}

AudioResponseData AudioResponseData::fromJson(const CommonAuth::JsonReader& reader) {
    return {reader.optionalString(QStringLiteral("id")), reader.requiredString(QStringLiteral("data")),
            reader.optionalString(QStringLiteral("transcript")),
            StorageJson::optionalInteger(reader, QStringLiteral("expires_at"))};
}

} // namespace CommonLLM
