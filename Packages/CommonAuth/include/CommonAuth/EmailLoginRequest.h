#pragma once

#include <CommonAuth/PlatformDeviceInfo.h>

#include <QJsonObject>
#include <QString>

namespace CommonAuth {

// The body of "platform-auth/email/login".
struct EmailLoginRequest {
    QString email;
    QString code;
    PlatformDeviceInfo deviceInfo;
    QString bundleId;

    QJsonObject toJson() const {
        return {{QStringLiteral("email"), email},
                {QStringLiteral("code"), code},
                {QStringLiteral("device_info"), deviceInfo.toJson()},
                {QStringLiteral("bundle_id"), bundleId}};
    }
};

} // namespace CommonAuth
