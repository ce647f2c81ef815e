#pragma once

#include <CommonAuth/JsonReader.h>

#include <QJsonObject>
#include <QString>

namespace CommonLLM {

// A model's request to run a tool: the call's id, the tool's name and its arguments as JSON text.
struct ToolCall {
    QString id;
    QString name;
    QString arguments;

    // The arguments as a JSON object. A text that is not JSON fails with CommonKit::DecodingError; JSON of
    // another shape with LLMError::decodingError("Failed to parse arguments as JSON object").
    QJsonObject parseArguments() const;
    // The arguments read into `T` (`static T fromJson(const CommonAuth::JsonReader&)`); its errors pass on.
    template <typename T>
    T parseArguments() const {
        return CommonAuth::decodeJson<T>(arguments.toUtf8(), QStringLiteral("Tool call arguments"));
    }

    QJsonObject toJson() const;
    static ToolCall fromJson(const CommonAuth::JsonReader& reader);

    friend bool operator==(const ToolCall&, const ToolCall&) = default;
};

} // namespace CommonLLM
