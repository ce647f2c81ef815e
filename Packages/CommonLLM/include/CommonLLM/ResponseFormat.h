#pragma once

#include <CommonLLM/JSONSchemaDefinition.h>

#include <QJsonObject>

#include <optional>

namespace CommonLLM {

// The shape a model's answer must have: free text, any JSON object, or an object following a schema.
class ResponseFormat {
public:
    enum class Kind { jsonSchema, text, jsonObject };

    static ResponseFormat jsonSchema(JSONSchemaDefinition definition) {
        return ResponseFormat(Kind::jsonSchema, std::move(definition));
    }
    static ResponseFormat text() { return ResponseFormat(Kind::text); }
    static ResponseFormat jsonObject() { return ResponseFormat(Kind::jsonObject); }

    Kind kind() const { return m_kind; }
    const std::optional<JSONSchemaDefinition>& definition() const { return m_definition; }

    // The "response_format" object of a chat-completions body.
    QJsonObject toJson() const;

    friend bool operator==(const ResponseFormat&, const ResponseFormat&) = default;

private:
    explicit ResponseFormat(Kind kind, std::optional<JSONSchemaDefinition> definition = std::nullopt)
        : m_kind(kind)
        , m_definition(std::move(definition)) {}

    Kind m_kind;
    std::optional<JSONSchemaDefinition> m_definition;
};

} // namespace CommonLLM
