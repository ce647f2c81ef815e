#pragma once

#include <CommonAuth/AuthClient.h>
#include <CommonAuth/AuthDiagnostics.h>
#include <CommonAuth/FeedbackRequest.h>
#include <CommonAuth/FeedbackResponse.h>
#include <CommonAuth/TokenProvider.h>
#include <CommonKit/CancellationToken.h>

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <optional>

namespace CommonAuth {

// Sends one piece of feedback ("feedback/") with the incident journal's facts, once, without a resend on
// 401. Failures are FeedbackError; a failure of the token step passes unchanged. Main thread.
class FeedbackClient : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds requestTimeout{60'000};

    static FeedbackClient& shared();

    FeedbackClient(AuthClient& authClient, QNetworkAccessManager& session,
                   AuthDiagnostics& diagnostics = AuthDiagnostics::shared(), QObject* parent = nullptr);

    void configure(const QUrl& baseURL) { m_customBaseURL = baseURL; }
    void configure(TokenProvider tokenProvider) { m_tokenProvider = std::move(tokenProvider); }
    std::optional<QUrl> customBaseURL() const { return m_customBaseURL; }
    const TokenProvider& tokenProvider() const { return m_tokenProvider; }

    QCoro::Task<FeedbackResponse> submitFeedback(FeedbackRequest request,
                                                 CommonKit::CancellationToken cancel = {});

private:
    QPointer<AuthClient> m_authClient;
    QNetworkAccessManager& m_session;
    AuthDiagnostics& m_diagnostics;
    std::optional<QUrl> m_customBaseURL;
    TokenProvider m_tokenProvider;
};

} // namespace CommonAuth
