#pragma once

#include <QString>

namespace CommonLLM {

// The caller's answer to one tool call.
struct ToolResult {
    QString toolCallId;
    QString content;
    bool isError = false;
};

} // namespace CommonLLM
