#pragma once

#include <CommonKit/Error.h>

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <typeinfo>

namespace CommonLLM {

// A named JSON Schema for a structured answer, and whether the model must follow it strictly.
struct JSONSchemaDefinition {
    QString name;
    QJsonObject schema;
    bool strict = false;

    // {"type": "object", "properties": ..., "required": ...}, with "additionalProperties": false when strict.
    static JSONSchemaDefinition object(const QString& name, const QJsonObject& properties,
                                       const QStringList& required, bool strict);
    // The fixed open object schema (no properties, nothing required), strict; `T` itself is not inspected.
    template <typename T>
    static JSONSchemaDefinition from(const QString& name) {
        return openObject(name);
    }
    // The plain name of a type ("Weather" for "App::Weather").
    template <typename T>
    static QString plainName() {
        return CommonKit::Error::typeName(typeid(T)).section(QStringLiteral("::"), -1);
    }

    // Equal names and strictness, and schemas that write the same JSON text with sorted keys.
    friend bool operator==(const JSONSchemaDefinition& a, const JSONSchemaDefinition& b);

private:
    static JSONSchemaDefinition openObject(const QString& name);
};

} // namespace CommonLLM
