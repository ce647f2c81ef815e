#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <optional>

namespace CommonAuth {

// The description of this device an e-mail sign-in sends.
struct PlatformDeviceInfo {
    // Where the caller's existing device identifier came from.
    enum class DeviceIdSource { anonymous, platform };

    QString deviceType;
    QString deviceId;
    QString deviceName;
    qint64 schemaVersion = 1;
    std::optional<QMap<QString, QString>> extraData;

    // The description of this computer: the existing device identifier when there is one (else the
    // installation identifier), the host name, and the facts sign-in requests carry in "extra_data".
    static PlatformDeviceInfo current(const std::optional<QString>& existingDeviceId,
                                      const QString& installId, const QString& fingerprint,
                                      const std::optional<QString>& distributionChannel,
                                      DeviceIdSource existingDeviceIdSource);

    QJsonObject toJson() const;
};

} // namespace CommonAuth
