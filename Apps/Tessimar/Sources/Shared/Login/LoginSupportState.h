#pragma once

#include <CommonAuth/EmailAuthResponseContext.h>
#include <Shared/Login/LoginSupportFailure.h>

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <exception>
#include <optional>

namespace OrvoKeyboard {

// The sign-in window's record of its current attempt, of the latest code request and of the last
// classified failure, from which it writes the support mail. Changed only by the six steps below; an
// answer carries the generation its request began with and is dropped once that is no longer current.
// In memory only. Main thread.
struct LoginSupportState {
    enum class Outcome { pending, succeeded, failed };

    struct Request {
        // Trimmed of surrounding white space and line breaks.
        QString email;
        LoginSupportFailure::Step step = LoginSupportFailure::Step::sendCode;
        QDateTime startedAt;
        std::optional<CommonAuth::EmailAuthResponseContext> response;
        Outcome outcome = Outcome::pending;

        friend bool operator==(const Request&, const Request&) = default;
    };

    QUuid generation = QUuid::createUuid();
    std::optional<LoginSupportFailure> failure;
    std::optional<Request> request;
    std::optional<Request> lastSend;

    // A new generation; no failure or request (the latest code request stays).
    void clearAttempt();
    // The same, and the latest code request goes too.
    void clearAll();
    // Starts an attempt and returns its generation.
    QUuid beginRequest(const QString& address, LoginSupportFailure::Step step, const QDateTime& now);
    void recordResponse(const CommonAuth::EmailAuthResponseContext& context, const QUuid& requestGeneration);
    void recordSendSuccess(const QUuid& requestGeneration);
    void recordFailure(const std::exception_ptr& error, LoginSupportFailure::Step step,
                       const QUuid& requestGeneration, const QDateTime& now);

    // The support mail's body for the address as typed: lines joined by CR LF, none after the last. The
    // missing-code form says so and leaves the failure out; the failure form adds the failure of the
    // current request for the same address.
    QString mailBody(const QString& email, bool missingCode, const QDateTime& at) const;

    // The address may appear in the mail: at most 254 characters once trimmed, well formed, no control
    // characters.
    static bool isUsableAddress(const QString& trimmed);
};

} // namespace OrvoKeyboard
