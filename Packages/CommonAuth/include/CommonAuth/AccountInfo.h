#pragma once

#include <CommonAuth/JsonReader.h>
#include <CommonAuth/PlatformUser.h>

#include <QJsonObject>
#include <QString>

#include <optional>

namespace CommonAuth {

// The signed-in account as both programs keep it, in the keychain item "account_info" (camel-case keys).
struct AccountInfo {
    QString userId;
    QString email;
    std::optional<QString> fullName;
    std::optional<QString> avatarUrl;
    QString loginSource;

    static AccountInfo from(const PlatformUser& user) {
        return {user.userId, user.email, user.fullName, user.avatarUrl, user.loginSource};
    }

    QJsonObject toJson() const {
        QJsonObject object{{QStringLiteral("userId"), userId},
                           {QStringLiteral("email"), email},
                           {QStringLiteral("loginSource"), loginSource}};
        insertIfPresent(object, QStringLiteral("fullName"), fullName);
        insertIfPresent(object, QStringLiteral("avatarUrl"), avatarUrl);
        return object;
    }

    static AccountInfo fromJson(const JsonReader& reader) {
        return {reader.requiredString(QStringLiteral("userId")),
                reader.requiredString(QStringLiteral("email")),
                reader.optionalString(QStringLiteral("fullName")),
                reader.optionalString(QStringLiteral("avatarUrl")),
                reader.requiredString(QStringLiteral("loginSource"))};
    }

    friend bool operator==(const AccountInfo&, const AccountInfo&) = default;
};

} // namespace CommonAuth
