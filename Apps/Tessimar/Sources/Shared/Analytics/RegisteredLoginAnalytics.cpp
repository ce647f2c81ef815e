#include <CommonAuth/AccountError.h>
#include <CommonKit/CancellationToken.h>
#include <CommonKit/URLError.h>
#include <Shared/Analytics/RegisteredLoginAnalytics.h>

namespace OrvoKeyboard::RegisteredLoginAnalytics {

namespace {

using AnalyticsKit::AuthFunnelFailure;
using CommonAuth::AccountError;

AuthFunnelFailure accountReason(const AccountError& error) {
    using Kind = AccountError::Kind;
    using Action = CommonAuth::EmailVerificationRejection::Action;
    switch (error.kind()) {
    case Kind::invalidCode:
    case Kind::invalidEmail:
    case Kind::codeExpired:
        return AuthFunnelFailure::invalidInput;
    case Kind::verificationRejected:
        return error.rejection() && error.rejection()->action == Action::retryLater
                   ? AuthFunnelFailure::rateLimited
                   : AuthFunnelFailure::invalidInput;
    case Kind::tooManyAttempts:
        return AuthFunnelFailure::rateLimited;
    case Kind::networkError:
        return failureReason(error.underlying()) == AuthFunnelFailure::cancelled
                   ? AuthFunnelFailure::cancelled
                   : AuthFunnelFailure::network;
    case Kind::codeSendFailed:
    case Kind::authError:
    case Kind::serverError:
    case Kind::notConfigured:
    case Kind::tokenInjectionFailed:
    case Kind::accountNotFound:
    case Kind::invalidResponse:
        break;
    }
    return AuthFunnelFailure::unavailable;
}

} // namespace

AuthFunnelFailure failureReason(const std::exception_ptr& error) {
    if (!error)
        return AuthFunnelFailure::unavailable;
    try {
        std::rethrow_exception(error);
    } catch (const CommonKit::CancelledError&) {
        return AuthFunnelFailure::cancelled;
    } catch (const CommonKit::URLError& urlError) {
        return urlError.isCancelled() ? AuthFunnelFailure::cancelled : AuthFunnelFailure::network;
    } catch (const AccountError& accountError) {
        return accountReason(accountError);
    } catch (...) {
        return AuthFunnelFailure::unavailable;
    }
}

} // namespace OrvoKeyboard::RegisteredLoginAnalytics
