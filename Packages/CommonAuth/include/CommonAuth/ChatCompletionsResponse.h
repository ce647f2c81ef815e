#pragma once

#include <CommonAuth/JsonReader.h>

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace CommonAuth {

// The reply of a chat-completions call that was not streamed.
struct ChatCompletionsResponse {
    struct Message {
        QString role;
        std::optional<QString> content;
        friend bool operator==(const Message&, const Message&) = default;
    };
    struct Choice {
        qint64 index = 0;
        Message message;
        std::optional<QString> finishReason;
        friend bool operator==(const Choice&, const Choice&) = default;
    };
    struct Usage {
        qint64 promptTokens = 0;
        qint64 completionTokens = 0;
        qint64 totalTokens = 0;
        friend bool operator==(const Usage&, const Usage&) = default;
    };

    QString id;
    QString object;
    qint64 created = 0;
    QString model;
    QList<Choice> choices;
    std::optional<Usage> usage;

    QJsonObject toJson() const;
    static ChatCompletionsResponse fromJson(const JsonReader& reader);

    friend bool operator==(const ChatCompletionsResponse&, const ChatCompletionsResponse&) = default;
};

} // namespace CommonAuth
