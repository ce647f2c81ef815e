#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace CommonAuth {

// The service deployment a client talks to. Every deployment answers under the one service base address
// the program is configured with (its path is "/api/internal/v1").
struct AuthEnvironment {
    enum class Name { development, staging, production };

    Name name = Name::production;
    QUrl baseURL;

    QString rawValue() const;
    static std::optional<Name> nameFromRawValue(const QString& rawValue);
    static QList<Name> allNames();

    friend bool operator==(const AuthEnvironment&, const AuthEnvironment&) = default;
};

} // namespace CommonAuth
