#include <CommonAuth/EmailLoginAddress.h>
#include <CommonKit/Graphemes.h>
#include <Shared/Login/LoginSupportState.h>
#include <TessimarCore/Models/LocalizedStrings.h>

#include <QStringView>

namespace OrvoKeyboard {

namespace {

using Step = LoginSupportFailure::Step;
using CommonAuth::EmailAuthResponseContext;
using TessimarCore::LocalizedStrings;

QStringList responseLines(const std::optional<EmailAuthResponseContext>& context) {
    QStringList lines;
    if (!context)
        return lines;
    if (context->httpStatus)
        lines.append(QStringLiteral("HTTP: ") + QString::number(*context->httpStatus));
    if (context->requestID)
        lines.append(LoginSupportFailure::labelledLine(QStringLiteral("login.support.requestID"),
                                                       *context->requestID));
    return lines;
}

QString outcomeText(LoginSupportState::Outcome outcome) {
    switch (outcome) {
    case LoginSupportState::Outcome::pending:
        return LocalizedStrings::localized(QStringLiteral("login.support.pending"));
    case LoginSupportState::Outcome::succeeded:
        return LocalizedStrings::localized(QStringLiteral("login.support.sent"));
    case LoginSupportState::Outcome::failed:
        break;
    }
    return LocalizedStrings::localized(QStringLiteral("login.support.failed"));
}

bool hasControlCharacter(const QString& text) {
    for (const char32_t scalar : text.toUcs4()) {
        const QChar::Category category = QChar::category(scalar);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            return true;
    }
    return false;
}

} // namespace

void LoginSupportState::clearAttempt() {
    generation = QUuid::createUuid();
    failure.reset();
    request.reset();
}

void LoginSupportState::clearAll() {
    clearAttempt();
    lastSend.reset();
}

QUuid LoginSupportState::beginRequest(const QString& address, Step step, const QDateTime& now) {
    generation = QUuid::createUuid();
    failure.reset();
    request = Request{CommonAuth::EmailLoginAddress::normalized(address), step, now, std::nullopt,
                      Outcome::pending};
    if (step == Step::sendCode)
        lastSend = request;
    return generation;
}

void LoginSupportState::recordResponse(const EmailAuthResponseContext& context,
                                       const QUuid& requestGeneration) {
    if (generation != requestGeneration || !request)
        return;
    request->response = context;
    if (request->step == Step::sendCode)
        lastSend = request;
}

void LoginSupportState::recordSendSuccess(const QUuid& requestGeneration) {
    if (generation != requestGeneration || !request || request->step != Step::sendCode)
        return;
    request->outcome = Outcome::succeeded;
    lastSend = request;
}

void LoginSupportState::recordFailure(const std::exception_ptr& error, Step step,
                                      const QUuid& requestGeneration, const QDateTime& now) {
    if (generation != requestGeneration)
        return;
    failure = LoginSupportFailure(error, step, now);
    if (!request)
        return;
    request->outcome = Outcome::failed;
    if (request->step == Step::sendCode)
        lastSend = request;
}

bool LoginSupportState::isUsableAddress(const QString& trimmed) {
    return CommonKit::graphemeCount(trimmed) <= 254 && CommonAuth::EmailLoginAddress::isValid(trimmed) &&
           !hasControlCharacter(trimmed);
}

QString LoginSupportState::mailBody(const QString& email, bool missingCode, const QDateTime& at) const {
    const QString trimmed = CommonAuth::EmailLoginAddress::normalized(email);
    const QString noSend = LocalizedStrings::localized(QStringLiteral("login.support.noSend"));
    QStringList lines{LocalizedStrings::localized(QStringLiteral("login.support.prompt")), QString(),
                      QStringLiteral("---")};
    if (missingCode)
        lines.append(LocalizedStrings::localized(QStringLiteral("login.codeHelp.supportSource")));
    lines.append(LoginSupportFailure::labelledLine(QStringLiteral("login.support.reportedAt"),
                                                   LoginSupportFailure::timestamp(at)));
    if (isUsableAddress(trimmed)) {
        lines.append(LoginSupportFailure::labelledLine(QStringLiteral("login.support.email"), trimmed));
        if (lastSend && lastSend->email == trimmed) {
            lines.append(
                LoginSupportFailure::labelledLine(QStringLiteral("login.support.lastSend"),
                                                  LoginSupportFailure::timestamp(lastSend->startedAt)));
            lines.append(LoginSupportFailure::labelledLine(QStringLiteral("login.support.sendResult"),
                                                           outcomeText(lastSend->outcome)));
            lines.append(responseLines(lastSend->response));
        } else {
            lines.append(noSend);
        }
    } else {
        lines.append(noSend);
    }
    if (!missingCode && failure && request && request->email == trimmed) {
        lines.append(QString());
        lines.append(failure->fields());
        lines.append(responseLines(request->response));
    }
    return lines.join(QStringLiteral("\r\n"));
}

} // namespace OrvoKeyboard
