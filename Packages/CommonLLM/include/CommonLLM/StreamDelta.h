#pragma once

#include <CommonLLM/ToolCall.h>

#include <QString>

#include <variant>

namespace CommonLLM {

// What one stream chunk adds: a piece of text, a tool call, or nothing.
class StreamDelta {
public:
    struct Empty {
        friend bool operator==(const Empty&, const Empty&) = default;
    };

    StreamDelta()
        : m_value(Empty{}) {}
    static StreamDelta content(QString text) { return StreamDelta(std::move(text)); }
    static StreamDelta toolCall(ToolCall call) { return StreamDelta(std::move(call)); }
    static StreamDelta empty() { return {}; }

    const QString* contentText() const { return std::get_if<QString>(&m_value); }
    const ToolCall* toolCallValue() const { return std::get_if<ToolCall>(&m_value); }
    bool isEmpty() const { return std::holds_alternative<Empty>(m_value); }

    friend bool operator==(const StreamDelta&, const StreamDelta&) = default;

private:
    explicit StreamDelta(std::variant<QString, ToolCall, Empty> value)
        : m_value(std::move(value)) {}

    std::variant<QString, ToolCall, Empty> m_value;
};

} // namespace CommonLLM
