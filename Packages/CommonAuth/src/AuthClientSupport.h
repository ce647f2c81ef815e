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

// The error as `E` when it is one.
template <typename E>
std::optional<E> errorAs(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const E& matching) {
        return matching;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace CommonAuth
