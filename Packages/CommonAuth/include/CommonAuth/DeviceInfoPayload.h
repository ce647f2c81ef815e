#pragma once

#include <CommonAuth/JsonReader.h>

#include <QJsonObject>
#include <QString>

#include <optional>

namespace CommonAuth {

// The facts about this device that sign-in requests take their model, system and version fields from.
struct DeviceInfoPayload {
    QString deviceModel;
    QString systemName;
    QString systemVersion;
    QString appVersion;
    QString appBuild;
    qint64 screenWidth = 0;
    qint64 screenHeight = 0;
    QString locale;
    QString timezone;
    std::optional<QString> identifierForVendor;
    std::optional<QString> packageName;

    // "<systemName> <systemVersion>", as the requests send it.
    QString osVersion() const { return systemName + QLatin1Char(' ') + systemVersion; }

    QJsonObject toJson() const;
    static DeviceInfoPayload fromJson(const JsonReader& reader);

    friend bool operator==(const DeviceInfoPayload&, const DeviceInfoPayload&) = default;
};

} // namespace CommonAuth
