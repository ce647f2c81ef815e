#pragma once

#include <CommonAuth/JsonReader.h>

#include <QJsonObject>
#include <QString>

namespace CommonLLM {

// The element type of an array parameter.
struct ParameterItems {
    QString type;

    QJsonObject toJson() const { return QJsonObject{{QStringLiteral("type"), type}}; }
    static ParameterItems fromJson(const CommonAuth::JsonReader& reader) {
        return {reader.requiredString(QStringLiteral("type"))};
    }

    friend bool operator==(const ParameterItems&, const ParameterItems&) = default;
};

} // namespace CommonLLM
