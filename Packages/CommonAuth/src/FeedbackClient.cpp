#include "ServiceClientSupport.h"

#include <CommonAuth/APIErrorResponse.h>
#include <CommonAuth/FeedbackClient.h>
#include <CommonAuth/FeedbackError.h>
#include <CommonKit/LogKit.h>

#include <QJsonDocument>

namespace CommonAuth {

using namespace ServiceClientSupport;

namespace {
const CommonKit::LogCategory feedbackClientLog{QStringLiteral("Feedback")};
} // namespace

FeedbackClient& FeedbackClient::shared() {
    static auto* instance = new FeedbackClient(AuthClient::shared(), sharedSession(),
                                               AuthDiagnostics::shared(), QCoreApplication::instance());
    return *instance;
}

FeedbackClient::FeedbackClient(AuthClient& authClient, QNetworkAccessManager& session,
                               AuthDiagnostics& diagnostics, QObject* parent)
    : QObject(parent)
    , m_authClient(&authClient)
    , m_session(session)
    , m_diagnostics(diagnostics) {}

QCoro::Task<FeedbackResponse> FeedbackClient::submitFeedback(FeedbackRequest request,
                                                             CommonKit::CancellationToken cancel) {
    const auto base = m_authClient ? baseURL(m_customBaseURL, *m_authClient) : m_customBaseURL;
    if (!base)
        throw FeedbackError::notConfigured();
    QPointer<FeedbackClient> self(this);
    const QString token = co_await resolveToken(m_authClient, m_tokenProvider);
    ensureAlive(self);
    const FeedbackRequest merged = request.mergingTrustedExtraData(m_diagnostics.feedbackFields());
    auto http = HTTPRequest::make(appendingPath(*base, QStringLiteral("feedback/")),
                                  QByteArrayLiteral("POST"), requestTimeout);
    http.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    http.setBearerToken(token);
    CommonKit::logDebug(QStringLiteral("Submitting feedback: category=") + merged.category,
                        feedbackClientLog);
    try {
        http.body = QJsonDocument(merged.toJson()).toJson(QJsonDocument::Compact);
        const auto response = co_await HTTPExchange::send(m_session, http, cancel);
        if (!response)
            throw FeedbackError::invalidResponse();
        if (!response->isSuccess()) {
            if (response->statusCode == 401)
                throw FeedbackError::unauthorized();
            if (response->statusCode == 403)
                throw FeedbackError::forbidden();
            throw FeedbackError::serverError(
                response->statusCode,
                APIErrorResponse::extractMessage(response->body, QStringLiteral("Unknown error")));
        }
        const auto stored = decodeJson<FeedbackResponse>(response->body, QStringLiteral("feedback reply"));
        CommonKit::logInfo(QStringLiteral("Feedback submitted: id=") + stored.id, feedbackClientLog);
        co_return stored;
    } catch (const FeedbackError&) {
        throw;
    } catch (...) {
        throw FeedbackError::networkError(std::current_exception());
    }
}

} // namespace CommonAuth
