#pragma once

#include <CommonAuth/JsonReader.h>
#include <CommonLLM/FinishReason.h>
#include <CommonLLM/LLMError.h>
#include <CommonLLM/LLMMessage.h>
#include <CommonLLM/TokenUsage.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <exception>
#include <optional>

namespace CommonLLM {

// The complete answer of a chat exchange.
struct ChatResponse {
    QString id;
    LLMMessage message;
    std::optional<TokenUsage> usage;
    FinishReason finishReason = FinishReason::stop;

    // The message's text parts joined, or else the transcript of its returned audio.
    QString textContent() const { return message.effectiveTextContent(); }
    const std::optional<QList<ToolCall>>& toolCalls() const { return message.toolCalls; }
    bool hasToolCalls() const { return message.hasToolCalls(); }
    bool isComplete() const { return finishReason == FinishReason::stop; }
    bool needsToolExecution() const { return finishReason == FinishReason::toolCalls && hasToolCalls(); }

    // textContent() parsed as JSON with the given top level; nothing when it does not parse (no trimming,
    // no code fences removed, no bare values at the top level).
    std::optional<QJsonObject> jsonObject() const;
    std::optional<QJsonArray> jsonArray() const;
    bool isValidJSON() const;

    // textContent() read into `T` (`static T fromJson(const CommonAuth::JsonReader&)`). Fails with
    // LLMError::decodingError("Failed to decode JSON: ..."), after logging the failure without the text.
    template <typename T>
    T decode() const {
        const QString text = textContent();
        try {
            return CommonAuth::decodeJson<T>(text.toUtf8(), QStringLiteral("The response"));
        } catch (const std::exception& error) {
            throw decodeFailure(text, error);
        }
    }

    // Logs a failed decode of `text` and gives the error decode() throws.
    static LLMError decodeFailure(const QString& text, const std::exception& error);
};

} // namespace CommonLLM
