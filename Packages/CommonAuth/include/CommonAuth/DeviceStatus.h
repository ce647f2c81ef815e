#pragma once

#include <CommonAuth/JsonReader.h>

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace CommonAuth {

// The reply to "anon/auth/status": what the service knows about this device's anonymous credential.
struct DeviceStatus {
    QString deviceId;
    QString deviceFingerprint;
    bool isBlocked = false;
    qint64 powCount = 0;
    // Unix time.
    qint64 expiresAt = 0;
    // "created_at": an internet date-time with a zone and whole seconds.
    QDateTime createdAt;

    QJsonObject toJson() const;
    static DeviceStatus fromJson(const JsonReader& reader);

    friend bool operator==(const DeviceStatus&, const DeviceStatus&) = default;
};

} // namespace CommonAuth
