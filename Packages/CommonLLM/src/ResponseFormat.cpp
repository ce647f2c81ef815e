#include <CommonLLM/JSONSchemaDefinition.h>
#include <CommonLLM/ResponseFormat.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace CommonLLM {

JSONSchemaDefinition JSONSchemaDefinition::object(const QString& name, const QJsonObject& properties,
                                                  const QStringList& required, bool strict) {
    QJsonObject schema{{QStringLiteral("type"), QStringLiteral("object")},
                       {QStringLiteral("properties"), properties},
                       {QStringLiteral("required"), QJsonArray::fromStringList(required)}};
    if (strict)
        schema.insert(QStringLiteral("additionalProperties"), false);
    return {name, schema, strict};
}

JSONSchemaDefinition JSONSchemaDefinition::openObject(const QString& name) {
    return {name,
            QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                        {QStringLiteral("properties"), QJsonObject()},
                        {QStringLiteral("required"), QJsonArray()}},
            true};
}

bool operator==(const JSONSchemaDefinition& a, const JSONSchemaDefinition& b) {
    // QJsonObject keeps its keys sorted, so its text is the sorted-key form.
    return a.name == b.name && a.strict == b.strict &&
           QJsonDocument(a.schema).toJson(QJsonDocument::Compact) ==
               QJsonDocument(b.schema).toJson(QJsonDocument::Compact);
}

QJsonObject ResponseFormat::toJson() const {
    switch (m_kind) {
    case Kind::text:
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}};
    case Kind::jsonObject:
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("json_object")}};
    case Kind::jsonSchema:
        break;
    }
    QJsonObject schema = m_definition->schema;
    if (m_definition->strict && !schema.isEmpty() &&
        schema.value(QStringLiteral("type")) == QJsonValue(QStringLiteral("object")) &&
        !schema.contains(QStringLiteral("additionalProperties")))
        schema.insert(QStringLiteral("additionalProperties"), false);
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("json_schema")},
        {QStringLiteral("json_schema"), QJsonObject{{QStringLiteral("name"), m_definition->name},
                                                    {QStringLiteral("schema"), schema},
                                                    {QStringLiteral("strict"), m_definition->strict}}}};
}

} // namespace CommonLLM
