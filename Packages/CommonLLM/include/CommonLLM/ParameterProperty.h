#pragma once

#include <CommonAuth/JsonReader.h>
#include <CommonLLM/ParameterItems.h>

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace CommonLLM {

// One parameter of a tool, as a small JSON-Schema property ("enum" and "default" are its keys for
// `enumValues` and `defaultValue`).
struct ParameterProperty {
    QString type;
    std::optional<QString> description;
    std::optional<QStringList> enumValues;
    std::optional<QString> defaultValue;
    std::optional<ParameterItems> items;

    static ParameterProperty string(std::optional<QString> description = std::nullopt);
    static ParameterProperty number(std::optional<QString> description = std::nullopt);
    static ParameterProperty integer(std::optional<QString> description = std::nullopt);
    static ParameterProperty boolean(std::optional<QString> description = std::nullopt);
    static ParameterProperty enumeration(const QStringList& values,
                                         std::optional<QString> description = std::nullopt);
    static ParameterProperty stringArray(std::optional<QString> description = std::nullopt);

    QJsonObject toJson() const;
    static ParameterProperty fromJson(const CommonAuth::JsonReader& reader);

    friend bool operator==(const ParameterProperty&, const ParameterProperty&) = default;
};

} // namespace CommonLLM
