#pragma once

#include <CommonLLM/ChatOptions.h>
#include <CommonLLM/LLMMessage.h>
#include <CommonLLM/LLMTool.h>

#include <QList>

#include <optional>

namespace CommonLLM {

// What a provider receives for one chat or stream call.
struct ChatRequest {
    QList<LLMMessage> messages;
    std::optional<QList<LLMTool>> tools;
    ChatOptions options;

    bool hasTools() const { return tools && !tools->isEmpty(); }
    qsizetype messageCount() const { return messages.size(); }
    // The first system message.
    std::optional<LLMMessage> systemMessage() const;
    // The last user message.
    std::optional<LLMMessage> lastUserMessage() const;
    bool isStreaming() const { return options.stream; }

    ChatRequest adding(const LLMMessage& message) const;
    // The copy always holds a tool list, possibly empty.
    ChatRequest adding(const QList<LLMTool>& moreTools) const;
    ChatRequest with(const ChatOptions& newOptions) const;
};

} // namespace CommonLLM
