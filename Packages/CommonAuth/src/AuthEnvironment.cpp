#include <CommonAuth/AuthEnvironment.h>

namespace CommonAuth {

QString AuthEnvironment::rawValue() const {
    switch (name) {
    case Name::development:
        return QStringLiteral("development");
    case Name::staging:
        return QStringLiteral("staging");
    case Name::production:
        return QStringLiteral("production");
    }
    return {};
}

std::optional<AuthEnvironment::Name> AuthEnvironment::nameFromRawValue(const QString& rawValue) {
    for (const Name name : allNames()) {
        if (AuthEnvironment{name, {}}.rawValue() == rawValue)
            return name;
    }
    return std::nullopt;
}

QList<AuthEnvironment::Name> AuthEnvironment::allNames() {
    return {Name::development, Name::staging, Name::production};
}

} // namespace CommonAuth
