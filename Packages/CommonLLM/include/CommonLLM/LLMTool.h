#pragma once

#include <CommonAuth/JsonReader.h>
#include <CommonLLM/ToolParameters.h>

#include <QJsonObject>
#include <QString>

namespace CommonLLM {

// A function the model may ask the caller to run; identified by its name.
struct LLMTool {
    QString name;
    QString description;
    ToolParameters parameters;

    const QString& id() const { return name; }

    QJsonObject toJson() const;
    static LLMTool fromJson(const CommonAuth::JsonReader& reader);

    friend bool operator==(const LLMTool&, const LLMTool&) = default;
};

} // namespace CommonLLM
