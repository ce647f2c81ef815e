#pragma once

#include <CommonAuth/JsonReader.h>

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace CommonAuth {

// The account as the service describes it.
struct PlatformUser {
    QString userId;
    QString email;
    std::optional<QString> fullName;
    std::optional<QString> avatarUrl;
    QString loginSource;
    bool isRegistered = false;
    // This sign-in created the account.
    bool isNew = false;
    QStringList roles;

    QJsonObject toJson() const;
    static PlatformUser fromJson(const JsonReader& reader);

    friend bool operator==(const PlatformUser&, const PlatformUser&) = default;
};

} // namespace CommonAuth
