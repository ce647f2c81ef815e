#include "StorageJson.h"

#include <CommonLLM/ConversationData.h>

namespace CommonLLM {

QJsonObject ConversationData::toJson() const {
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("messages"), StorageJson::arrayOf(messages)},
                       {QStringLiteral("createdAt"), StorageJson::dateValue(createdAt)},
                       {QStringLiteral("updatedAt"), StorageJson::dateValue(updatedAt)}};
    CommonAuth::insertIfPresent(object, QStringLiteral("systemPrompt"), systemPrompt);
    return object;
}

ConversationData ConversationData::fromJson(const CommonAuth::JsonReader& reader) {
    return {reader.requiredString(QStringLiteral("id")),
            StorageJson::listOf<LLMMessage>(reader, QStringLiteral("messages")),
            reader.optionalString(QStringLiteral("systemPrompt")),
            StorageJson::requiredDate(reader, QStringLiteral("createdAt")),
            StorageJson::requiredDate(reader, QStringLiteral("updatedAt"))};
}

} // namespace CommonLLM
