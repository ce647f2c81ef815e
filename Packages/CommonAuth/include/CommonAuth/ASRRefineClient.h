#pragma once

#include <CommonAuth/ASRRefineError.h>
#include <CommonAuth/ASRRefineRequest.h>
#include <CommonAuth/ASRRefineResponse.h>
#include <CommonAuth/ASRRefineRunning.h>
#include <CommonAuth/AuthClient.h>
#include <CommonAuth/HTTPResponse.h>
#include <CommonAuth/TokenProvider.h>
#include <CommonKit/CancellationToken.h>

#include <QByteArray>
#include <QCoroTask>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

namespace CommonAuth {

// The end-to-end request ("llm-proxy/v1/asr-refine"): recognition and refinement of an uploaded recording
// in one answer. The body is encoded once; a transport failure is repeated once at once with the same
// idempotency key and the same bytes; one deadline bounds all attempts, the one in flight included.
// Failures are ASRRefineError; a cancellation (CommonKit::CancelledError, or a cancelled
// CommonKit::URLError) passes unchanged and is never repeated. Logs no token, key, address or text.
class ASRRefineClient : public QObject, public ASRRefineRunning {
    Q_OBJECT

public:
    using BaseURLProvider = std::function<std::optional<QUrl>()>;

    static ASRRefineClient& shared();

    ASRRefineClient(AuthClient& authClient, QNetworkAccessManager& session, QObject* parent = nullptr);

    void configure(TokenProvider tokenProvider) { m_tokenProvider = std::move(tokenProvider); }
    void configureAcceleratedBaseURLProvider(BaseURLProvider provider) {
        m_acceleratedBaseURLProvider = std::move(provider);
    }
    // The address the next request goes to first; nothing means the normal one.
    std::optional<QUrl> acceleratedBaseURL() const {
        return m_acceleratedBaseURLProvider ? m_acceleratedBaseURLProvider() : std::nullopt;
    }
    bool hasTokenProvider() const { return static_cast<bool>(m_tokenProvider); }

    QCoro::Task<ASRRefineResponse> run(ASRRefineRequest request,
                                       CommonKit::CancellationToken cancel = {}) override;

    static QByteArray encodeRequestBody(const ASRRefineRequest& request);
    static ASRRefineError mapFailure(int statusCode, const QByteArray& body,
                                     const std::optional<QByteArray>& retryAfter);
    // The "stage" of the reply's "error" object, lower-cased.
    static std::optional<QString> parseStage(const QByteArray& body);
    static QString rateLimitedMessage(const APIErrorResponse::ErrorBody& body,
                                      const std::optional<QByteArray>& retryAfter);
    static bool isSameKeyRetryable(const ASRRefineError& error);
    // The trimmed key when it has 8 to 128 Unicode scalars; `length` is its count either way.
    static std::optional<QString> validatedIdempotencyKey(const QString& key, qsizetype* length = nullptr);

private:
    QCoro::Task<QString> resolveToken();
    QCoro::Task<ASRRefineResponse>
    performAttempt(QUrl url, QByteArray body, std::optional<QString> idempotencyKey, QDeadlineTimer deadline,
                   std::optional<QUuid> clientSessionID, CommonKit::CancellationToken cancel);
    QCoro::Task<ASRRefineResponse> attemptWithinDeadline(QUrl url, QByteArray body,
                                                         std::optional<QString> idempotencyKey,
                                                         QDeadlineTimer deadline,
                                                         std::optional<QUuid> clientSessionID,
                                                         CommonKit::CancellationToken cancel);

    QPointer<AuthClient> m_authClient;
    QNetworkAccessManager& m_session;
    BaseURLProvider m_acceleratedBaseURLProvider;
    TokenProvider m_tokenProvider;
};

} // namespace CommonAuth
