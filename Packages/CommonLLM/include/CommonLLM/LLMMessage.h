#pragma once

#include <CommonAuth/JsonReader.h>
#include <CommonLLM/AudioAnnotation.h>
#include <CommonLLM/AudioResponseData.h>
#include <CommonLLM/MessageContent.h>
#include <CommonLLM/MessageRole.h>
#include <CommonLLM/ToolCall.h>

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace CommonLLM {

// One chat message. Messages are identified by `id`: two messages are equal exactly when their ids are.
struct LLMMessage {
    QString id;
    MessageRole role = MessageRole::user;
    QList<MessageContent> contents;
    std::optional<QList<ToolCall>> toolCalls;
    std::optional<QString> toolCallId;
    QDateTime createdAt;
    std::optional<QList<AudioAnnotation>> annotations;
    std::optional<AudioResponseData> audio;

    // A fresh random UUID in its upper-case hyphenated text form.
    static QString newIdentifier();

    // Each gives the message a fresh id and the current time.
    static LLMMessage make(MessageRole role, QList<MessageContent> contents);
    static LLMMessage system(const QString& text);
    static LLMMessage user(const QString& text);
    static LLMMessage user(QList<MessageContent> contents);
    static LLMMessage assistant(const QString& text);
    static LLMMessage assistant(const QString& text, QList<ToolCall> toolCalls);
    static LLMMessage assistant(QList<MessageContent> contents, std::optional<QList<ToolCall>> toolCalls);
    static LLMMessage tool(const QString& callId, const QString& result);
    static LLMMessage toolError(const QString& callId, const QString& error);

    QString textContent() const { return MessageContent::combinedText(contents); }
    // The text parts joined, or else the transcript of the returned audio, or else the empty text.
    QString effectiveTextContent() const;
    bool hasToolCalls() const { return toolCalls && !toolCalls->isEmpty(); }
    bool isMultimodal() const { return MessageContent::isMultimodal(contents); }
    bool hasAudioAnnotations() const { return annotations && !annotations->isEmpty(); }
    bool hasAudioResponse() const { return audio.has_value(); }
    // From the first "audio_info" annotation only.
    std::optional<QString> detectedLanguage() const;
    std::optional<QString> detectedEmotion() const;

    // Dates as seconds since 2001-01-01 UTC; content parts as their own objects.
    QJsonObject toJson() const;
    static LLMMessage fromJson(const CommonAuth::JsonReader& reader);

    friend bool operator==(const LLMMessage& a, const LLMMessage& b) { return a.id == b.id; }

private:
    const AudioAnnotation* firstAudioInfo() const;
};

} // namespace CommonLLM
