#pragma once

#include <CommonLLM/FinishReason.h>
#include <CommonLLM/StreamDelta.h>
#include <CommonLLM/TokenUsage.h>
#include <CommonLLM/ToolCall.h>

#include <QString>

#include <optional>

namespace CommonLLM {

// One increment of a streamed answer; `id` is the answer's id, a finish reason marks its last chunk.
struct StreamChunk {
    QString id;
    StreamDelta delta;
    std::optional<FinishReason> finishReason;
    std::optional<TokenUsage> usage;

    static StreamChunk text(const QString& text, const QString& id) {
        return {id, StreamDelta::content(text), std::nullopt, std::nullopt};
    }
    static StreamChunk finished(const QString& id, FinishReason reason, std::optional<TokenUsage> usage) {
        return {id, StreamDelta::empty(), reason, usage};
    }

    // The text of a content delta (also when empty); nothing otherwise.
    std::optional<QString> textContent() const {
        const QString* text = delta.contentText();
        return text ? std::optional<QString>(*text) : std::nullopt;
    }
    std::optional<ToolCall> toolCall() const {
        const ToolCall* call = delta.toolCallValue();
        return call ? std::optional<ToolCall>(*call) : std::nullopt;
    }
    bool isFinished() const { return finishReason.has_value(); }
};

} // namespace CommonLLM
