#include "ServiceClientSupport.h"

#include <CommonAuth/APIErrorResponse.h>
#include <CommonAuth/ASRRefineClient.h>
#include <CommonAuth/ASRRefineRequestBody.h>
#include <CommonAuth/AuthError.h>
#include <CommonAuth/LLMProxyError.h>
#include <CommonKit/DecodingError.h>
#include <CommonKit/Graphemes.h>
#include <CommonKit/LogKit.h>
#include <CommonKit/UuidText.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace CommonAuth {

using namespace ServiceClientSupport;

namespace {

const CommonKit::LogCategory asrRefineClientLog{QStringLiteral("ASRRefine")};

CommonKit::URLError deadlinePassed() {
    return CommonKit::URLError(QNetworkReply::TimeoutError, QStringLiteral("The request timed out."));
}

ASRRefineError networkFailure(std::exception_ptr error) {
    return ASRRefineError::proxy(LLMProxyError::networkError(std::move(error)));
}

bool isCancelledURLError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CommonKit::URLError& urlError) {
        return urlError.isCancelled();
    } catch (...) {
        return false;
    }
}

} // namespace

ASRRefineClient& ASRRefineClient::shared() {
    static auto* instance =
        new ASRRefineClient(AuthClient::shared(), sharedSession(), QCoreApplication::instance());
    return *instance;
}

ASRRefineClient::ASRRefineClient(AuthClient& authClient, QNetworkAccessManager& session, QObject* parent)
    : QObject(parent)
    , m_authClient(&authClient)
    , m_session(session) {}

QByteArray ASRRefineClient::encodeRequestBody(const ASRRefineRequest& request) {
    return ASRRefineRequestBody(request).encoded();
}

std::optional<QString> ASRRefineClient::validatedIdempotencyKey(const QString& key, qsizetype* length) {
    const QString trimmed = key.trimmed();
    const qsizetype count = trimmed.toUcs4().size();
    if (length)
        *length = count;
    if (count < 8 || count > 128)
        return std::nullopt;
    return trimmed;
}

QCoro::Task<ASRRefineResponse> ASRRefineClient::run(ASRRefineRequest request,
                                                    CommonKit::CancellationToken cancel) {
    std::optional<QUrl> base = m_acceleratedBaseURLProvider ? m_acceleratedBaseURLProvider() : std::nullopt;
    if (!base && m_authClient)
        base = m_authClient->baseURL();
    if (!base)
        throw ASRRefineError::notConfigured();
    const QUrl endpoint = appendingPath(*base, QStringLiteral("llm-proxy/v1/asr-refine"));

    QByteArray body;
    try {
        body = encodeRequestBody(request);
    } catch (...) {
        throw ASRRefineError::proxy(LLMProxyError::decodingError(std::current_exception()));
    }
    CommonKit::logInfo(QStringLiteral("ASR_REFINE request kind=") +
                           (request.refine ? request.refine->kind : QStringLiteral("skip")) +
                           QStringLiteral(" duration_ms=%1 audio=url host=").arg(request.durationMs) +
                           (endpoint.host().isEmpty() ? QStringLiteral("unknown") : endpoint.host()),
                       asrRefineClientLog);

    std::optional<QString> key;
    if (request.idempotencyKey) {
        qsizetype length = 0;
        key = validatedIdempotencyKey(*request.idempotencyKey, &length);
        if (!key)
            CommonKit::logWarning(
                QStringLiteral("ASR_REFINE ignoring invalid idempotency key length=%1").arg(length),
                asrRefineClientLog);
    }
    const QDeadlineTimer deadline(qint64(std::max(request.timeout, 0.0) * 1000.0));

    cancel.throwIfCancelled();
    QPointer<ASRRefineClient> self(this);
    std::optional<ASRRefineError> firstFailure;
    try {
        co_return co_await attemptWithinDeadline(endpoint, body, key, deadline, request.clientSessionID,
                                                 cancel);
    } catch (const ASRRefineError& error) {
        if (!key || !isSameKeyRetryable(error) || deadline.hasExpired())
            throw;
        firstFailure = error;
    }
    ensureAlive(self);
    cancel.throwIfCancelled();
    CommonKit::logWarning(QStringLiteral("ASR_REFINE retrying same key attempt=1 reason=") +
                              firstFailure->stableReason(),
                          asrRefineClientLog);
    co_return co_await attemptWithinDeadline(endpoint, body, key, deadline, request.clientSessionID, cancel);
}

QCoro::Task<ASRRefineResponse> ASRRefineClient::attemptWithinDeadline(QUrl url, QByteArray body,
                                                                      std::optional<QString> idempotencyKey,
                                                                      QDeadlineTimer deadline,
                                                                      std::optional<QUuid> clientSessionID,
                                                                      CommonKit::CancellationToken cancel) {
    if (deadline.hasExpired())
        throw networkFailure(std::make_exception_ptr(deadlinePassed()));
    co_return co_await performAttempt(url, body, idempotencyKey, deadline, clientSessionID, cancel);
}

QCoro::Task<QString> ASRRefineClient::resolveToken() {
    try {
        co_return co_await ServiceClientSupport::resolveToken(m_authClient, m_tokenProvider);
    } catch (const CommonKit::CancelledError&) {
        throw CommonKit::CancelledError();
    } catch (const CommonKit::URLError& urlError) {
        if (urlError.isCancelled())
            throw;
        throw networkFailure(std::current_exception());
    } catch (const AuthError& authError) {
        if (authError.kind() != AuthError::Kind::networkError)
            throw ASRRefineError::proxy(LLMProxyError::unauthorized());
        if (isCancelledURLError(authError.underlying()))
            std::rethrow_exception(authError.underlying());
        throw networkFailure(authError.underlying());
    } catch (...) {
        throw networkFailure(std::current_exception());
    }
}

QCoro::Task<ASRRefineResponse> ASRRefineClient::performAttempt(QUrl url, QByteArray body,
                                                               std::optional<QString> idempotencyKey,
                                                               QDeadlineTimer deadline,
                                                               std::optional<QUuid> clientSessionID,
                                                               CommonKit::CancellationToken cancel) {
    QPointer<AuthClient> authClient = m_authClient;
    try {
        const QString token = co_await resolveToken();
        auto request =
            HTTPRequest::make(url, QByteArrayLiteral("POST"),
                              std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 1)));
        request.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setBearerToken(token);
        if (clientSessionID)
            request.request.setRawHeader(QByteArrayLiteral("x-orvo-client-session-id"),
                                         CommonKit::uuidText(*clientSessionID).toLatin1());
        if (idempotencyKey)
            request.request.setRawHeader(QByteArrayLiteral("X-Orvo-Idempotency-Key"),
                                         idempotencyKey->toUtf8());
        request.body = body;
        // Qt's limit is one of inactivity; the deadline aborts a reply that keeps trickling past it.
        request.deadline = deadline;
        ensureAlive(authClient);
        const HTTPResponse response =
            co_await authClient->retryingDataOnUnauthorized(request, m_session, cancel);
        if (!response.isSuccess())
            throw mapFailure(response.statusCode, response.body,
                             response.header(QByteArrayLiteral("Retry-After")));
        ASRRefineResponse decoded;
        try {
            decoded = ASRRefineResponse::decode(response.body);
        } catch (const CommonKit::DecodingError&) {
            throw ASRRefineError::proxy(LLMProxyError::decodingError(std::current_exception()));
        }
        const auto stage = decoded.refine.status();
        const bool accepted =
            stage == ASRRefineResponse::RefineStage::Status::failed ||
            stage == ASRRefineResponse::RefineStage::Status::skipped ||
            (stage == ASRRefineResponse::RefineStage::Status::completed && decoded.refine.response);
        if (!accepted)
            throw ASRRefineError::proxy(LLMProxyError::invalidResponse());
        const auto idempotencyStatus = response.header(QByteArrayLiteral("X-Orvo-Idempotency-Status"));
        CommonKit::logInfo(
            QStringLiteral("ASR_REFINE response asr=") + decoded.asr.status +
                QStringLiteral(" asrChars=%1").arg(CommonKit::graphemeCount(decoded.asr.text)) +
                QStringLiteral(" refine=") + decoded.refine.rawStatus + QStringLiteral(" refineError=") +
                (decoded.refine.error ? decoded.refine.error->code : QStringLiteral("none")) +
                QStringLiteral(" idempotency=") +
                (idempotencyStatus ? QString::fromUtf8(*idempotencyStatus) : QStringLiteral("none")),
            asrRefineClientLog);
        co_return decoded;
    } catch (const ASRRefineError& error) {
        CommonKit::logError(QStringLiteral("ASR_REFINE failure reason=") + error.stableReason() +
                                QStringLiteral(" detail=") + error.errorDescription(),
                            asrRefineClientLog);
        throw;
    } catch (const CommonKit::CancelledError&) {
        throw CommonKit::CancelledError();
    } catch (const CommonKit::URLError& urlError) {
        if (urlError.isCancelled())
            throw;
        throw networkFailure(std::current_exception());
    } catch (const LLMProxyError& proxyError) {
        throw ASRRefineError::proxy(proxyError);
    } catch (...) {
        throw networkFailure(std::current_exception());
    }
}

bool ASRRefineClient::isSameKeyRetryable(const ASRRefineError& error) {
    if (error.kind() != ASRRefineError::Kind::proxy ||
        error.proxyError().kind() != LLMProxyError::Kind::networkError)
        return false;
    return !isOwnCancellation(error.proxyError().underlying());
}

std::optional<QString> ASRRefineClient::parseStage(const QByteArray& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonValue error = document.object().value(QStringLiteral("error"));
    if (!error.isObject())
        return std::nullopt;
    const QJsonValue stage = error.toObject().value(QStringLiteral("stage"));
    if (!stage.isString())
        return std::nullopt;
    return stage.toString().toLower();
}

QString ASRRefineClient::rateLimitedMessage(const APIErrorResponse::ErrorBody& body,
                                            const std::optional<QByteArray>& retryAfter) {
    if (body.retryAfter)
        return body.message + QStringLiteral(" (retry after %1s)").arg(*body.retryAfter);
    if (retryAfter)
        return body.message + QStringLiteral(" (retry after ") + QString::fromUtf8(*retryAfter) +
               QLatin1Char(')');
    if (body.retryAt)
        return body.message + QStringLiteral(" (retry at ") +
               QLocale::system().toString(body.retryAt->toLocalTime(), QLocale::ShortFormat) +
               QLatin1Char(')');
    return body.message;
}

ASRRefineError ASRRefineClient::mapFailure(int statusCode, const QByteArray& body,
                                           const std::optional<QByteArray>& retryAfter) {
    const auto errorBody = APIErrorResponse::parse(body);
    const QString code = errorBody ? errorBody->code.toLower() : QString();
    const auto stage = parseStage(body);
    const QString message = errorBody
                                ? errorBody->message
                                : APIErrorResponse::extractMessage(body, QStringLiteral("Unknown error"));

    if (statusCode == 401)
        return ASRRefineError::proxy(LLMProxyError::unauthorized());
    if (statusCode == 404 || statusCode == 405 || statusCode == 501)
        return ASRRefineError::unsupported(QStringLiteral("route_http_%1").arg(statusCode));
    if (statusCode == 429) {
        if (!errorBody)
            return ASRRefineError::proxy(
                LLMProxyError::rateLimited(retryAfter ? QStringLiteral("Rate limited (retry after ") +
                                                            QString::fromUtf8(*retryAfter) + QLatin1Char(')')
                                                      : QStringLiteral("Rate limited")));
        return ASRRefineError::proxy(LLMProxyError::rateLimited(rateLimitedMessage(*errorBody, retryAfter)));
    }
    if (code == QStringLiteral("still_processing"))
        return ASRRefineError::stillProcessing();
    if (stage == QStringLiteral("audio_url"))
        return ASRRefineError::unsupported(code.isEmpty() ? QStringLiteral("audio_ref") : code);
    if (code == QStringLiteral("audio_url_not_allowed") ||
        code == QStringLiteral("asr_provider_not_configured") ||
        code == QStringLiteral("invalid_response_detail") || code == QStringLiteral("invalid_refine_request"))
        return ASRRefineError::unsupported(code);
    return ASRRefineError::proxy(LLMProxyError::serverError(statusCode, message));
}

} // namespace CommonAuth
