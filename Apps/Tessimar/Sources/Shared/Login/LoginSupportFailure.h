#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

namespace OrvoKeyboard {

// A failure of one sign-in request, classified for the support mail: which request, why, when, and the
// HTTP status when the service refused it with a 4xx or 5xx.
struct LoginSupportFailure {
    enum class Step { sendCode, login };
    enum class Reason { invalidEmail, invalidCode, rateLimited, network, unknown };

    Step step = Step::sendCode;
    Reason reason = Reason::unknown;
    QDateTime observedAt;
    std::optional<int> httpStatus;

    // Classifies any error (an account, authentication or network error; anything else is unknown).
    LoginSupportFailure(const std::exception_ptr& error, Step step, QDateTime observedAt);

    QString localizedReason() const;
    // The labelled lines of the mail: step, reason, time, and "HTTP: <status>" when there is one.
    QStringList fields() const;

    // The text naming a step: that of the button which starts it.
    static QString localizedStep(Step step);
    // A labelled line of the mail: "<label>: <value>".
    static QString labelledLine(const QString& labelKey, const QString& value);
    // The mail's time format: UTC with whole seconds and a trailing "Z".
    static QString timestamp(const QDateTime& time);

    friend bool operator==(const LoginSupportFailure&, const LoginSupportFailure&) = default;
};

} // namespace OrvoKeyboard
