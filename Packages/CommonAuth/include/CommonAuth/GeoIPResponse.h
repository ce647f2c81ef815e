#pragma once

#include <CommonAuth/JsonReader.h>

#include <QJsonObject>
#include <QString>

#include <optional>

namespace CommonAuth {

// The reply of the location lookup ("region").
struct GeoIPResponse {
    std::optional<QString> countryCode;
    std::optional<QString> countryName;
    std::optional<QString> ip;

    QJsonObject toJson() const;
    static GeoIPResponse fromJson(const JsonReader& reader);

    friend bool operator==(const GeoIPResponse&, const GeoIPResponse&) = default;
};

} // namespace CommonAuth
