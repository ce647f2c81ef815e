#pragma once

#include <CommonAuth/JsonReader.h>

#include <QJsonObject>
#include <QString>

#include <optional>

namespace CommonAuth {

// One model of the proxy's model list.
struct ModelInfo {
    QString id;
    QString object;
    std::optional<qint64> created;
    std::optional<QString> ownedBy;

    QJsonObject toJson() const;
    static ModelInfo fromJson(const JsonReader& reader);

    friend bool operator==(const ModelInfo&, const ModelInfo&) = default;
};

} // namespace CommonAuth
