#include <CommonKit/DecodingError.h>
#include <CommonLLM/LLMError.h>
#include <CommonLLM/LLMTool.h>
#include <CommonLLM/ParameterProperty.h>
#include <CommonLLM/ToolCall.h>
#include <CommonLLM/ToolParameters.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace CommonLLM {

using CommonAuth::insertIfPresent;
using CommonAuth::JsonReader;

namespace {

ParameterProperty typed(const QString& type, std::optional<QString> description) {
    return {type, std::move(description), std::nullopt, std::nullopt, std::nullopt};
}

} // namespace

ParameterProperty ParameterProperty::string(std::optional<QString> description) {
    return typed(QStringLiteral("string"), std::move(description));
}

ParameterProperty ParameterProperty::number(std::optional<QString> description) {
    return typed(QStringLiteral("number"), std::move(description));
}

ParameterProperty ParameterProperty::integer(std::optional<QString> description) {
    return typed(QStringLiteral("integer"), std::move(description));
}

ParameterProperty ParameterProperty::boolean(std::optional<QString> description) {
    return typed(QStringLiteral("boolean"), std::move(description));
}

ParameterProperty ParameterProperty::enumeration(const QStringList& values,
                                                 std::optional<QString> description) {
    ParameterProperty property = typed(QStringLiteral("string"), std::move(description));
    property.enumValues = values;
    return property;
}

ParameterProperty ParameterProperty::stringArray(std::optional<QString> description) {
    ParameterProperty property = typed(QStringLiteral("array"), std::move(description));
    property.items = ParameterItems{QStringLiteral("string")};
    return property;
}

QJsonObject ParameterProperty::toJson() const {
    QJsonObject object{{QStringLiteral("type"), type}};
    insertIfPresent(object, QStringLiteral("description"), description);
    if (enumValues)
        object.insert(QStringLiteral("enum"), QJsonArray::fromStringList(*enumValues));
    insertIfPresent(object, QStringLiteral("default"), defaultValue);
    if (items)
        object.insert(QStringLiteral("items"), items->toJson());
    return object;
}

ParameterProperty ParameterProperty::fromJson(const JsonReader& reader) {
    ParameterProperty property{reader.requiredString(QStringLiteral("type")),
                               reader.optionalString(QStringLiteral("description")), std::nullopt,
                               reader.optionalString(QStringLiteral("default")), std::nullopt};
    if (reader.has(QStringLiteral("enum")))
        property.enumValues = reader.requiredStringArray(QStringLiteral("enum"));
    if (const auto items = reader.optionalObject(QStringLiteral("items")))
        property.items = ParameterItems::fromJson(*items);
    return property;
}

QJsonObject ToolParameters::toJson() const {
    QJsonObject propertiesObject;
    for (auto it = properties.begin(); it != properties.end(); ++it)
        propertiesObject.insert(it.key(), it.value().toJson());
    QJsonObject object{{QStringLiteral("type"), type}, {QStringLiteral("properties"), propertiesObject}};
    if (required)
        object.insert(QStringLiteral("required"), QJsonArray::fromStringList(*required));
    return object;
}

ToolParameters ToolParameters::fromJson(const JsonReader& reader) {
    ToolParameters parameters{reader.requiredString(QStringLiteral("type")), {}, std::nullopt};
    const JsonReader propertiesReader = reader.requiredObject(QStringLiteral("properties"));
    const QJsonObject& object = propertiesReader.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        parameters.properties.insert(it.key(),
                                     ParameterProperty::fromJson(propertiesReader.requiredObject(it.key())));
    if (reader.has(QStringLiteral("required")))
        parameters.required = reader.requiredStringArray(QStringLiteral("required"));
    return parameters;
}

QJsonObject LLMTool::toJson() const {
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("description"), description},
                       {QStringLiteral("parameters"), parameters.toJson()}};
}

LLMTool LLMTool::fromJson(const JsonReader& reader) {
    return {reader.requiredString(QStringLiteral("name")),
            reader.requiredString(QStringLiteral("description")),
            ToolParameters::fromJson(reader.requiredObject(QStringLiteral("parameters")))};
}

QJsonObject ToolCall::parseArguments() const {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(arguments.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw CommonKit::DecodingError(QStringLiteral("Tool call arguments are not valid JSON: ") +
                                       error.errorString());
    if (!document.isObject())
        throw LLMError::decodingError(QStringLiteral("Failed to parse arguments as JSON object"));
    return document.object();
}

QJsonObject ToolCall::toJson() const {
    return QJsonObject{
        {QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("arguments"), arguments}};
}

ToolCall ToolCall::fromJson(const JsonReader& reader) {
    return {reader.requiredString(QStringLiteral("id")), reader.requiredString(QStringLiteral("name")),
            reader.requiredString(QStringLiteral("arguments"))};
}

} // namespace CommonLLM
