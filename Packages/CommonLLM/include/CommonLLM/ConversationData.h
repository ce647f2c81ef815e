#pragma once

#include <CommonAuth/JsonReader.h>
#include <CommonLLM/LLMMessage.h>

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace CommonLLM {

// A plain snapshot of a conversation, as conversation stores keep it. Dates are stored as seconds since
// 2001-01-01 UTC.
struct ConversationData {
    QString id;
    QList<LLMMessage> messages;
    std::optional<QString> systemPrompt;
    QDateTime createdAt;
    QDateTime updatedAt;

    QJsonObject toJson() const;
    static ConversationData fromJson(const CommonAuth::JsonReader& reader);
};

} // namespace CommonLLM
