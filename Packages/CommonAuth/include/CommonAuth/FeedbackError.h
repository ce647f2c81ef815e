#pragma once

#include <CommonAuth/ServiceError.h>

#include <QString>

#include <exception>
#include <utility>

namespace CommonAuth {

// The cases of FeedbackError, in this order (the order gives each case its code).
enum class FeedbackErrorKind {
    serverError,  // statusCode(), message()
    networkError, // underlying()
    notConfigured,
    unauthorized,
    forbidden, // the service accepts feedback from registered accounts only
    invalidResponse,
};

// The failures of the feedback client. The user-facing text is looked up under an "error.feedback." key of
// the package's catalogue (the key itself when none is installed); the technical text is English.
class FeedbackError final : public ServiceError<FeedbackErrorKind> {
public:
    using Kind = FeedbackErrorKind;

    static FeedbackError serverError(int statusCode, QString message) {
        return FeedbackError(Kind::serverError, statusCode, std::move(message));
    }
    static FeedbackError networkError(std::exception_ptr underlying) {
        return FeedbackError(Kind::networkError, 0, {}, std::move(underlying));
    }
    static FeedbackError notConfigured() { return FeedbackError(Kind::notConfigured); }
    static FeedbackError unauthorized() { return FeedbackError(Kind::unauthorized); }
    static FeedbackError forbidden() { return FeedbackError(Kind::forbidden); }
    static FeedbackError invalidResponse() { return FeedbackError(Kind::invalidResponse); }

    QString errorDescription() const override;
    QString technicalDescription() const override;
    // Only `forbidden`: the user is better served by writing an e-mail.
    bool shouldFallbackToEmail() const { return kind() == Kind::forbidden; }

private:
    using ServiceError::ServiceError;
};

} // namespace CommonAuth
