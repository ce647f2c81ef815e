#include "StorageJson.h"

#include <CommonAuth/JsonArrays.h>
#include <CommonKit/UuidText.h>
#include <CommonLLM/LLMMessage.h>

#include <QUuid>

namespace CommonLLM {

using CommonAuth::JsonReader;

QString LLMMessage::newIdentifier() {
    return CommonKit::uuidText(QUuid::createUuid());
}

LLMMessage LLMMessage::make(MessageRole role, QList<MessageContent> contents) {
    LLMMessage message;
    message.id = newIdentifier();
    message.role = role;
    message.contents = std::move(contents);
    message.createdAt = QDateTime::currentDateTimeUtc();
    return message;
}

LLMMessage LLMMessage::system(const QString& text) {
    return make(MessageRole::system, {MessageContent::text(text)});
}

LLMMessage LLMMessage::user(const QString& text) {
    return make(MessageRole::user, {MessageContent::text(text)});
}

LLMMessage LLMMessage::user(QList<MessageContent> contents) {
    return make(MessageRole::user, std::move(contents));
}

LLMMessage LLMMessage::assistant(const QString& text) {
    return make(MessageRole::assistant, {MessageContent::text(text)});
}

LLMMessage LLMMessage::assistant(const QString& text, QList<ToolCall> toolCalls) {
    LLMMessage message = make(MessageRole::assistant, {MessageContent::text(text)});
    message.toolCalls = std::move(toolCalls);
    return message;
}

LLMMessage LLMMessage::assistant(QList<MessageContent> contents, std::optional<QList<ToolCall>> toolCalls) {
    LLMMessage message = make(MessageRole::assistant, std::move(contents));
    message.toolCalls = std::move(toolCalls);
    return message;
}

LLMMessage LLMMessage::tool(const QString& callId, const QString& result) {
    LLMMessage message = make(MessageRole::tool, {MessageContent::text(result)});
    message.toolCallId = callId;
    return message;
}

LLMMessage LLMMessage::toolError(const QString& callId, const QString& error) {
    return tool(callId, QStringLiteral("Error: ") + error);
}

QString LLMMessage::effectiveTextContent() const {
    const QString text = textContent();
    if (!text.isEmpty())
        return text;
    if (audio && audio->transcript)
        return *audio->transcript;
    return {};
}

const AudioAnnotation* LLMMessage::firstAudioInfo() const {
    if (!annotations)
        return nullptr;
    for (const AudioAnnotation& annotation : *annotations) {
        if (annotation.type == QLatin1String("audio_info"))
            return &annotation;
    }
    return nullptr;
}

std::optional<QString> LLMMessage::detectedLanguage() const {
    const AudioAnnotation* info = firstAudioInfo();
    return info ? info->language : std::nullopt;
}

std::optional<QString> LLMMessage::detectedEmotion() const {
    const AudioAnnotation* info = firstAudioInfo();
    return info ? info->emotion : std::nullopt;
}

QJsonObject LLMMessage::toJson() const {
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("role"), role.rawValue()},
                       {QStringLiteral("contents"), CommonAuth::jsonArray(contents)},
                       {QStringLiteral("createdAt"), StorageJson::dateValue(createdAt)}};
    if (toolCalls)
        object.insert(QStringLiteral("toolCalls"), CommonAuth::jsonArray(*toolCalls));
    CommonAuth::insertIfPresent(object, QStringLiteral("toolCallId"), toolCallId);
    if (annotations)
        object.insert(QStringLiteral("annotations"), CommonAuth::jsonArray(*annotations));
    if (audio)
        object.insert(QStringLiteral("audio"), audio->toJson());
    return object;
}

LLMMessage LLMMessage::fromJson(const JsonReader& reader) {
    LLMMessage message;
    message.id = reader.requiredString(QStringLiteral("id"));
    const auto role = MessageRole::fromRawValue(reader.requiredString(QStringLiteral("role")));
    if (!role)
        reader.fail(QStringLiteral("role"), QStringLiteral("not a message role"));
    message.role = *role;
    message.contents = CommonAuth::requiredObjectArray<MessageContent>(reader, QStringLiteral("contents"));
    message.toolCalls = CommonAuth::optionalObjectArray<ToolCall>(reader, QStringLiteral("toolCalls"));
    message.toolCallId = reader.optionalString(QStringLiteral("toolCallId"));
    message.createdAt = StorageJson::requiredDate(reader, QStringLiteral("createdAt"));
    message.annotations =
        CommonAuth::optionalObjectArray<AudioAnnotation>(reader, QStringLiteral("annotations"));
    if (const auto audio = reader.optionalObject(QStringLiteral("audio")))
        message.audio = AudioResponseData::fromJson(*audio);
    return message;
}

} // namespace CommonLLM
