#include "StorageJson.h"

#include <CommonLLM/TokenUsage.h>

namespace CommonLLM {

QJsonObject TokenUsage::toJson() const {
    return QJsonObject{{QStringLiteral("prompt_tokens"), promptTokens},
                       {QStringLiteral("completion_tokens"), completionTokens},
                       {QStringLiteral("total_tokens"), totalTokens}};
}

TokenUsage TokenUsage::fromJson(const CommonAuth::JsonReader& reader) {
    return {StorageJson::requiredInteger(reader, QStringLiteral("prompt_tokens")),
            StorageJson::requiredInteger(reader, QStringLiteral("completion_tokens")),
            StorageJson::requiredInteger(reader, QStringLiteral("total_tokens"))};
}

} // namespace CommonLLM
