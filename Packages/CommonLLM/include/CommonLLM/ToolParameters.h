#pragma once

#include <CommonAuth/JsonReader.h>
#include <CommonLLM/ParameterProperty.h>

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace CommonLLM {

// The parameters of a tool: a JSON-Schema object with one property per parameter.
struct ToolParameters {
    QString type;
    QMap<QString, ParameterProperty> properties;
    std::optional<QStringList> required;

    QJsonObject toJson() const;
    static ToolParameters fromJson(const CommonAuth::JsonReader& reader);

    friend bool operator==(const ToolParameters&, const ToolParameters&) = default;
};

} // namespace CommonLLM
