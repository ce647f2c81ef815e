#include <CommonAuth/AccountError.h>
#include <CommonKit/URLError.h>
#include <Shared/Login/LoginSupportFailure.h>
#include <TessimarCore/Models/LocalizedStrings.h>

namespace OrvoKeyboard {

namespace {

using Reason = LoginSupportFailure::Reason;
using CommonAuth::AccountError;
using CommonAuth::AuthError;
using TessimarCore::LocalizedStrings;

std::optional<int> errorStatus(int status) {
    return status >= 400 && status <= 599 ? std::optional<int>(status) : std::nullopt;
}

std::pair<Reason, std::optional<int>> classify(const AccountError& error) {
    using Kind = AccountError::Kind;
    switch (error.kind()) {
    case Kind::invalidCode:
    case Kind::codeExpired:
        return {Reason::invalidCode, std::nullopt};
    case Kind::verificationRejected:
        return {error.rejection() && error.rejection()->action ==
                                         CommonAuth::EmailVerificationRejection::Action::retryLater
                    ? Reason::rateLimited
                    : Reason::invalidCode,
                std::nullopt};
    case Kind::tooManyAttempts:
        return {Reason::rateLimited, std::nullopt};
    case Kind::authError:
        if (const std::optional<AuthError> auth = error.authError()) {
            if (auth->kind() == AuthError::Kind::networkError)
                return {Reason::network, std::nullopt};
            if (auth->kind() == AuthError::Kind::serverError)
                return {Reason::unknown, errorStatus(auth->statusCode())};
        }
        return {Reason::unknown, std::nullopt};
    case Kind::serverError:
        return {Reason::unknown, errorStatus(error.statusCode())};
    case Kind::networkError:
        return {Reason::network, std::nullopt};
    case Kind::invalidEmail:
        return {Reason::invalidEmail, std::nullopt};
    case Kind::codeSendFailed:
    case Kind::notConfigured:
    case Kind::tokenInjectionFailed:
    case Kind::accountNotFound:
    case Kind::invalidResponse:
        break;
    }
    return {Reason::unknown, std::nullopt};
}

QString reasonKey(Reason reason) {
    switch (reason) {
    case Reason::invalidEmail:
        return QStringLiteral("login.error.invalidEmail");
    case Reason::invalidCode:
        return QStringLiteral("login.error.invalidCode");
    case Reason::rateLimited:
        return QStringLiteral("login.error.tooManyAttempts");
    case Reason::network:
        return QStringLiteral("login.error.network");
    case Reason::unknown:
        break;
    }
    return QStringLiteral("login.error.generic");
}

} // namespace

LoginSupportFailure::LoginSupportFailure(const std::exception_ptr& error, Step step, QDateTime observedAt)
    : step(step)
    , observedAt(std::move(observedAt)) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const AccountError& accountError) {
        std::tie(reason, httpStatus) = classify(accountError);
    } catch (const CommonKit::URLError&) {
        reason = Reason::network;
    } catch (...) {
        reason = Reason::unknown;
    }
}

QString LoginSupportFailure::localizedReason() const {
    return LocalizedStrings::localized(reasonKey(reason));
}

QStringList LoginSupportFailure::fields() const {
    QStringList lines{labelledLine(QStringLiteral("login.support.step"), localizedStep(step)),
                      labelledLine(QStringLiteral("login.support.reason"), localizedReason()),
                      labelledLine(QStringLiteral("login.support.observedAt"), timestamp(observedAt))};
    if (httpStatus)
        lines.append(QStringLiteral("HTTP: ") + QString::number(*httpStatus));
    return lines;
}

QString LoginSupportFailure::localizedStep(Step step) {
    return LocalizedStrings::localized(step == Step::sendCode ? QStringLiteral("login.sendCode")
                                                              : QStringLiteral("login.verify"));
}

QString LoginSupportFailure::labelledLine(const QString& labelKey, const QString& value) {
    return LocalizedStrings::localized(labelKey) + QStringLiteral(": ") + value;
}

QString LoginSupportFailure::timestamp(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODate);
}

} // namespace OrvoKeyboard
