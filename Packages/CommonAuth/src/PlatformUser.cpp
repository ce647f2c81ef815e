#include <CommonAuth/PlatformUser.h>

#include <QJsonArray>

namespace CommonAuth {

QJsonObject PlatformUser::toJson() const {
    QJsonObject object{{QStringLiteral("id"), userId},
                       {QStringLiteral("email"), email},
                       {QStringLiteral("login_source"), loginSource},
                       {QStringLiteral("is_registered"), isRegistered},
                       {QStringLiteral("is_new"), isNew},
                       {QStringLiteral("roles"), QJsonArray::fromStringList(roles)}};
    insertIfPresent(object, QStringLiteral("full_name"), fullName);
    insertIfPresent(object, QStringLiteral("avatar_url"), avatarUrl);
    return object;
}

PlatformUser PlatformUser::fromJson(const JsonReader& reader) {
    PlatformUser user;
    user.userId = reader.requiredString(QStringLiteral("id"));
    user.email = reader.requiredString(QStringLiteral("email"));
    user.fullName = reader.optionalString(QStringLiteral("full_name"));
    user.avatarUrl = reader.optionalString(QStringLiteral("avatar_url"));
    user.loginSource = reader.requiredString(QStringLiteral("login_source"));
    user.isRegistered = reader.requiredBool(QStringLiteral("is_registered"));
    user.isNew = reader.requiredBool(QStringLiteral("is_new"));
    user.roles = reader.requiredStringArray(QStringLiteral("roles"));
    return user;
}

} // namespace CommonAuth
