#pragma once

#include <CommonAuth/JsonReader.h>

#include <QJsonObject>
#include <QString>

#include <optional>

namespace CommonAuth {

// The body of "platform-auth/email/send-code".
struct SendCodeRequest {
    QString email;
    QString bundleId;
    std::optional<QString> locale;

    QJsonObject toJson() const {
        QJsonObject object{{QStringLiteral("email"), email}, {QStringLiteral("bundle_id"), bundleId}};
        insertIfPresent(object, QStringLiteral("locale"), locale);
        return object;
    }
};

} // namespace CommonAuth
