#pragma once

#include <CommonAuth/JsonReader.h>
#include <CommonAuth/ModelInfo.h>

#include <QJsonObject>
#include <QList>
#include <QString>

namespace CommonAuth {

// The proxy's model list.
struct ModelsResponse {
    QString object;
    QList<ModelInfo> data;

    QJsonObject toJson() const;
    static ModelsResponse fromJson(const JsonReader& reader);

    friend bool operator==(const ModelsResponse&, const ModelsResponse&) = default;
};

} // namespace CommonAuth
