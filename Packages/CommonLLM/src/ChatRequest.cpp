#include <CommonLLM/ChatRequest.h>

#include <algorithm>

namespace CommonLLM {

std::optional<LLMMessage> ChatRequest::systemMessage() const {
    const auto found = std::find_if(messages.begin(), messages.end(), [](const LLMMessage& message) {
        return message.role == MessageRole::system;
    });
    return found == messages.end() ? std::nullopt : std::optional<LLMMessage>(*found);
}

std::optional<LLMMessage> ChatRequest::lastUserMessage() const {
    const auto found = std::find_if(messages.rbegin(), messages.rend(), [](const LLMMessage& message) {
        return message.role == MessageRole::user;
    });
    return found == messages.rend() ? std::nullopt : std::optional<LLMMessage>(*found);
}

ChatRequest ChatRequest::adding(const LLMMessage& message) const {
    ChatRequest copy = *this;
    copy.messages.append(message);
    return copy;
}

ChatRequest ChatRequest::adding(const QList<LLMTool>& moreTools) const {
    ChatRequest copy = *this;
    copy.tools = tools.value_or(QList<LLMTool>()) + moreTools;
    return copy;
}

ChatRequest ChatRequest::with(const ChatOptions& newOptions) const {
    ChatRequest copy = *this;
    copy.options = newOptions;
    return copy;
}

} // namespace CommonLLM
