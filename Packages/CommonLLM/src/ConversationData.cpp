#include "StorageJson.h"

#include <CommonAuth/JsonArrays.h>
#include <CommonLLM/ConversationData.h>

namespace CommonLLM {

QJsonObject ConversationData::toJson() const {
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("messages"), CommonAuth::jsonArray(messages)},
                       {QStringLiteral("createdAt"), StorageJson::dateValue(createdAt)},
                       {QStringLiteral("updatedAt"), StorageJson::dateValue(updatedAt)}};
    CommonAuth::insertIfPresent(object, QStringLiteral("systemPrompt"), systemPrompt);
    return object;
}

ConversationData ConversationData::fromJson(const CommonAuth::JsonReader& reader) {
    return {reader.requiredString(QStringLiteral("id")),
            CommonAuth::requiredObjectArray<LLMMessage>(reader, QStringLiteral("messages")),
            reader.optionalString(QStringLiteral("systemPrompt")),
            StorageJson::requiredDate(reader, QStringLiteral("createdAt")),
            StorageJson::requiredDate(reader, QStringLiteral("updatedAt"))};
}

} // namespace CommonLLM
