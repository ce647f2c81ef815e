#include <CommonAuth/FeedbackError.h>
#include <CommonKit/LogKit.h>

#include <QCoreApplication>

namespace CommonAuth {

QString FeedbackError::errorDescription() const {
    switch (kind()) {
    case Kind::networkError:
        return QCoreApplication::translate("CommonAuth", "error.feedback.networkError");
    case Kind::unauthorized:
        return QCoreApplication::translate("CommonAuth", "error.feedback.unauthorized");
    case Kind::forbidden:
        return QCoreApplication::translate("CommonAuth", "error.feedback.forbidden");
    case Kind::serverError:
    case Kind::notConfigured:
    case Kind::invalidResponse:
        break;
    }
    return QCoreApplication::translate("CommonAuth", "error.feedback.serverError");
}

QString FeedbackError::technicalDescription() const {
    switch (kind()) {
    case Kind::serverError:
        return QStringLiteral("Server error (%1): ").arg(statusCode()) + message();
    case Kind::networkError:
        return QStringLiteral("Network error: ") + CommonKit::describeError(underlying());
    case Kind::notConfigured:
        return QStringLiteral("Feedback client not configured");
    case Kind::unauthorized:
        return QStringLiteral("Unauthorized - token expired or invalid");
    case Kind::forbidden:
        return QStringLiteral("Feedback submission requires a registered account");
    case Kind::invalidResponse:
        break;
    }
    return QStringLiteral("Invalid server response");
}

} // namespace CommonAuth
