#include <CommonAuth/AuthType.h>

namespace CommonAuth {

QString authTypeRawValue(AuthType type) {
    switch (type) {
    case AuthType::anonymous:
        return QStringLiteral("anonymous");
    case AuthType::email:
        return QStringLiteral("email");
    case AuthType::apple:
        return QStringLiteral("apple");
    }
    return {};
}

std::optional<AuthType> authTypeFromRawValue(const QString& rawValue) {
    for (const AuthType type : {AuthType::anonymous, AuthType::email, AuthType::apple}) {
        if (authTypeRawValue(type) == rawValue)
            return type;
    }
    return std::nullopt;
}

bool isPlatformAuth(AuthType type) {
    return type != AuthType::anonymous;
}

} // namespace CommonAuth
