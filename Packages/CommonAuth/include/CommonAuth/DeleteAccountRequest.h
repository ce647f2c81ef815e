#pragma once

#include <CommonAuth/JsonReader.h>

#include <QJsonObject>
#include <QString>

#include <optional>

namespace CommonAuth {

// The body of "platform-auth/delete-account"; without a reason, the empty object.
struct DeleteAccountRequest {
    std::optional<QString> reason;

    QJsonObject toJson() const {
        QJsonObject object;
        insertIfPresent(object, QStringLiteral("reason"), reason);
        return object;
    }
};

} // namespace CommonAuth
