#pragma once

#include <CommonAuth/AuthClient.h>
#include <CommonAuth/SharedSession.h>
#include <CommonAuth/TokenProvider.h>
#include <CommonKit/CancellationToken.h>
#include <CommonKit/URLError.h>

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <optional>

// What the service clients share: where a request goes, which token it carries, and what counts as our
// own cancellation.
namespace CommonAuth::ServiceClientSupport {

using CommonAuth::sharedSession;

// The client's own base address, else the authentication client's.
inline std::optional<QUrl> baseURL(const std::optional<QUrl>& custom, const AuthClient& authClient) {
    if (custom)
        return custom;
    return authClient.baseURL();
}

// The token provider's token when one is set, else the account token under registeredOnly and the
// anonymous device token otherwise. Errors pass unchanged.
inline QCoro::Task<QString> resolveToken(QPointer<AuthClient> authClient, TokenProvider provider) {
    if (provider)
        co_return co_await provider();
    if (!authClient)
        throw CommonKit::CancelledError();
    if (authClient->authenticationPolicy() == AuthClient::AuthenticationPolicy::registeredOnly)
        co_return co_await authClient->getPlatformToken();
    co_return co_await authClient->getAnonymousToken();
}

// A coroutine of an object that was deleted while it waited stops here.
template <typename T>
void ensureAlive(const QPointer<T>& owner) {
    if (!owner)
        throw CommonKit::CancelledError();
}

// Our own cancellation: a cancelled task, or a request our token aborted.
inline bool isOwnCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CommonKit::CancelledError&) {
        return true;
    } catch (const CommonKit::URLError& urlError) {
        return urlError.isCancelled();
    } catch (...) {
        return false;
    }
}

} // namespace CommonAuth::ServiceClientSupport
