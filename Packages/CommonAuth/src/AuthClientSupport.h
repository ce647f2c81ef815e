#pragma once

#include <CommonAuth/AuthClient.h>
#include <CommonKit/CancellationToken.h>
#include <CommonKit/LogCategory.h>

#include <QPointer>

#include <exception>
#include <optional>

namespace CommonAuth {

// The refresh endpoint answered 401: the refresh token is refused for good. Never leaves AuthClient.
class AuthClient::PermanentRefreshRejection final : public CommonKit::Error {
public:
    explicit PermanentRefreshRejection(int statusCode)
        : m_statusCode(statusCode) {}
    int statusCode() const { return m_statusCode; }
    QString errorDescription() const override { return QStringLiteral("The refresh token was refused."); }

private:
    int m_statusCode;
};

inline const CommonKit::LogCategory& authClientCategory() {
    static const CommonKit::LogCategory category{QStringLiteral("AuthClient")};
    return category;
}

inline const CommonKit::LogCategory& authCategory() {
    static const CommonKit::LogCategory category{QStringLiteral("Auth")};
    return category;
}

// After every suspension: a client deleted meanwhile ends the operation as cancelled.
inline void ensureAlive(const QPointer<AuthClient>& self) {
    if (!self)
        throw CommonKit::CancelledError();
}

} // namespace CommonAuth
