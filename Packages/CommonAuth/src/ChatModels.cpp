#include <CommonAuth/ChatCompletionsRequest.h>
#include <CommonAuth/ChatCompletionsResponse.h>
#include <CommonAuth/JsonArrays.h>
#include <CommonAuth/ModelInfo.h>
#include <CommonAuth/ModelsResponse.h>

namespace CommonAuth {
namespace {

struct MessageReader {
    ChatCompletionsRequest::Message message;
    static MessageReader fromJson(const JsonReader& reader) {
        MessageReader read;
        const QJsonObject& object = reader.object();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            read.message.insert(it.key(), AnyCodable::fromJson(it.value()));
        return read;
    }
};

ChatCompletionsResponse::Message readMessage(const JsonReader& reader) {
    return {reader.requiredString(QStringLiteral("role")), reader.optionalString(QStringLiteral("content"))};
}

struct ChoiceReader {
    ChatCompletionsResponse::Choice choice;
    static ChoiceReader fromJson(const JsonReader& reader) {
        return {{reader.requiredInt(QStringLiteral("index")),
                 readMessage(reader.requiredObject(QStringLiteral("message"))),
                 reader.optionalString(QStringLiteral("finish_reason"))}};
    }
    QJsonObject toJson() const {
        QJsonObject message{{QStringLiteral("role"), choice.message.role}};
        insertIfPresent(message, QStringLiteral("content"), choice.message.content);
        QJsonObject object{{QStringLiteral("index"), choice.index}, {QStringLiteral("message"), message}};
        insertIfPresent(object, QStringLiteral("finish_reason"), choice.finishReason);
        return object;
    }
};

} // namespace

ChatCompletionsRequest ChatCompletionsRequest::fromPrompt(const QString& model, const QString& prompt,
                                                          const std::optional<QString>& systemPrompt,
                                                          bool stream, std::optional<double> temperature,
                                                          std::optional<qint64> maxTokens) {
    ChatCompletionsRequest request;
    request.model = model;
    if (systemPrompt)
        request.messages.append({{QStringLiteral("role"), AnyCodable(QStringLiteral("system"))},
                                 {QStringLiteral("content"), AnyCodable(*systemPrompt)}});
    request.messages.append({{QStringLiteral("role"), AnyCodable(QStringLiteral("user"))},
                             {QStringLiteral("content"), AnyCodable(prompt)}});
    request.stream = stream;
    request.temperature = temperature;
    request.maxTokens = maxTokens;
    return request;
}

QJsonObject ChatCompletionsRequest::toJson() const {
    QJsonArray encodedMessages;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        QJsonObject message;
        const auto& fields = messages.at(i);
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            message.insert(it.key(),
                           it.value().toJson(QStringLiteral("messages[%1].%2").arg(i).arg(it.key())));
        encodedMessages.append(message);
    }
    QJsonObject object{{QStringLiteral("model"), model},
                       {QStringLiteral("messages"), encodedMessages},
                       {QStringLiteral("stream"), stream}};
    insertIfPresent(object, QStringLiteral("temperature"), temperature);
    insertIfPresent(object, QStringLiteral("max_tokens"), maxTokens);
    insertIfPresent(object, QStringLiteral("top_p"), topP);
    return object;
}

ChatCompletionsRequest ChatCompletionsRequest::fromJson(const JsonReader& reader) {
    ChatCompletionsRequest request;
    request.model = reader.requiredString(QStringLiteral("model"));
    for (auto& read : requiredObjectArray<MessageReader>(reader, QStringLiteral("messages")))
        request.messages.append(std::move(read.message));
    request.stream = reader.requiredBool(QStringLiteral("stream"));
    request.temperature = reader.optionalNumber(QStringLiteral("temperature"));
    request.maxTokens = reader.optionalInt(QStringLiteral("max_tokens"));
    request.topP = reader.optionalNumber(QStringLiteral("top_p"));
    return request;
}

QJsonObject ChatCompletionsResponse::toJson() const {
    QJsonArray encodedChoices;
    for (const auto& choice : choices)
        encodedChoices.append(ChoiceReader{choice}.toJson());
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("object"), this->object},
                       {QStringLiteral("created"), created},
                       {QStringLiteral("model"), model},
                       {QStringLiteral("choices"), encodedChoices}};
    if (usage)
        object.insert(QStringLiteral("usage"),
                      QJsonObject{{QStringLiteral("prompt_tokens"), usage->promptTokens},
                                  {QStringLiteral("completion_tokens"), usage->completionTokens},
                                  {QStringLiteral("total_tokens"), usage->totalTokens}});
    return object;
}

ChatCompletionsResponse ChatCompletionsResponse::fromJson(const JsonReader& reader) {
    ChatCompletionsResponse response;
    response.id = reader.requiredString(QStringLiteral("id"));
    response.object = reader.requiredString(QStringLiteral("object"));
    response.created = reader.requiredInt(QStringLiteral("created"));
    response.model = reader.requiredString(QStringLiteral("model"));
    for (const auto& read : requiredObjectArray<ChoiceReader>(reader, QStringLiteral("choices")))
        response.choices.append(read.choice);
    if (const auto usage = reader.optionalObject(QStringLiteral("usage")))
        response.usage = Usage{usage->requiredInt(QStringLiteral("prompt_tokens")),
                               usage->requiredInt(QStringLiteral("completion_tokens")),
                               usage->requiredInt(QStringLiteral("total_tokens"))};
    return response;
}

QJsonObject ModelInfo::toJson() const {
    QJsonObject object{{QStringLiteral("id"), id}, {QStringLiteral("object"), this->object}};
    insertIfPresent(object, QStringLiteral("created"), created);
    insertIfPresent(object, QStringLiteral("owned_by"), ownedBy);
    return object;
}

ModelInfo ModelInfo::fromJson(const JsonReader& reader) {
    return {reader.requiredString(QStringLiteral("id")), reader.requiredString(QStringLiteral("object")),
            reader.optionalInt(QStringLiteral("created")), reader.optionalString(QStringLiteral("owned_by"))};
}

QJsonObject ModelsResponse::toJson() const {
    return {{QStringLiteral("object"), object}, {QStringLiteral("data"), jsonArray(data)}};
}

ModelsResponse ModelsResponse::fromJson(const JsonReader& reader) {
    return {reader.requiredString(QStringLiteral("object")),
            requiredObjectArray<ModelInfo>(reader, QStringLiteral("data"))};
}

} // namespace CommonAuth
