#pragma once

#include <QString>

#include <optional>

namespace CommonAuth {

// The kind of a credential: the device's anonymous one, or an account ("platform") credential.
enum class AuthType { anonymous, email, apple };

QString authTypeRawValue(AuthType type);
std::optional<AuthType> authTypeFromRawValue(const QString& rawValue);
// True for the account credentials.
bool isPlatformAuth(AuthType type);

} // namespace CommonAuth
