#pragma once

#include <CommonAuth/AnyCodable.h>
#include <CommonAuth/JsonReader.h>

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace CommonAuth {

// The body of a chat-completions call.
struct ChatCompletionsRequest {
    using Message = QMap<QString, AnyCodable>;

    QString model;
    QList<Message> messages;
    bool stream = false;
    std::optional<double> temperature;
    std::optional<qint64> maxTokens;
    std::optional<double> topP;

    // A user message, after a system message when `systemPrompt` is given (even empty).
    static ChatCompletionsRequest fromPrompt(const QString& model, const QString& prompt,
                                             const std::optional<QString>& systemPrompt = std::nullopt,
                                             bool stream = false,
                                             std::optional<double> temperature = std::nullopt,
                                             std::optional<qint64> maxTokens = std::nullopt);

    // Throws AnyCodable::EncodingError when a message holds a value that has no JSON form.
    QJsonObject toJson() const;
    static ChatCompletionsRequest fromJson(const JsonReader& reader);
};

} // namespace CommonAuth
