#include "ServiceClientSupport.h"

#include <CommonAuth/APIErrorResponse.h>
#include <CommonAuth/LLMProxyError.h>
#include <CommonAuth/RefineClient.h>
#include <CommonKit/DecodingError.h>
#include <CommonKit/UuidText.h>

#include <QJsonDocument>

namespace CommonAuth {

using namespace ServiceClientSupport;

namespace {

bool isInvalidResponseDetailError(const LLMProxyError& error) {
    return error.kind() == LLMProxyError::Kind::serverError &&
           error.message().toLower().contains(QStringLiteral("invalid_response_detail"));
}

} // namespace

RefineClient& RefineClient::shared() {
    static auto* instance =
        new RefineClient(AuthClient::shared(), sharedSession(), ResponseDetailCapabilityResolver::shared(),
                         QCoreApplication::instance());
    return *instance;
}

RefineClient::RefineClient(AuthClient& authClient, QNetworkAccessManager& session,
                           ResponseDetailCapabilityResolver& responseDetailCapabilityResolver,
                           QObject* parent)
    : QObject(parent)
    , m_authClient(&authClient)
    , m_session(session)
    , m_resolver(&responseDetailCapabilityResolver) {}

void RefineClient::configureAcceleratedBaseURL(const QUrl& acceleratedBaseURL) {
    m_acceleratedBaseURLProvider = [acceleratedBaseURL] { return std::optional<QUrl>(acceleratedBaseURL); };
}

void RefineClient::configureAcceleratedBaseURLProvider(BaseURLProvider provider,
                                                       SwitchProvider fallbackEnabled) {
    m_acceleratedBaseURLProvider = std::move(provider);
    m_acceleratedFallbackEnabledProvider = fallbackEnabled ? std::move(fallbackEnabled) : [] { return true; };
}

std::optional<QUrl> RefineClient::acceleratedBaseURL() const {
    return m_acceleratedBaseURLProvider ? m_acceleratedBaseURLProvider() : std::nullopt;
}

QCoro::Task<RefineResponse> RefineClient::refine(DictationRefineRequest request,
                                                 CommonKit::CancellationToken cancel) {
    co_return co_await execute(request.toJson(), request.clientSessionID, cancel);
}

QCoro::Task<RefineResponse> RefineClient::refine(EditRefineRequest request,
                                                 CommonKit::CancellationToken cancel) {
    co_return co_await execute(request.toJson(), request.clientSessionID, cancel);
}

QByteArray RefineClient::encodeRequestBody(const QJsonObject& request,
                                           std::optional<BackendResponseDetail> responseDetail) {
    QJsonObject body = request;
    body.remove(QStringLiteral("response_detail"));
    if (responseDetail)
        body.insert(QStringLiteral("response_detail"), backendResponseDetailRawValue(*responseDetail));
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

bool RefineClient::shouldFallback(const std::exception_ptr& failure) {
    if (isOwnCancellation(failure))
        return false;
    try {
        std::rethrow_exception(failure);
    } catch (const CommonKit::URLError&) {
        return true;
    } catch (const LLMProxyError& error) {
        switch (error.kind()) {
        case LLMProxyError::Kind::serverError:
            return error.statusCode() >= 500 && error.statusCode() <= 599;
        case LLMProxyError::Kind::networkError:
            // A cancellation wrapped as a network error ends the refinement as it is.
            return !isOwnCancellation(error.underlying());
        default:
            return false;
        }
    } catch (...) {
        return false;
    }
}

QCoro::Task<RefineResponse> RefineClient::execute(QJsonObject body, std::optional<QUuid> clientSessionID,
                                                  CommonKit::CancellationToken cancel) {
    const auto normalBase = baseURL(m_customBaseURL, *m_authClient);
    if (!normalBase)
        throw LLMProxyError::notConfigured();
    const auto acceleratedBase = acceleratedBaseURL();
    const bool fallbackEnabled = m_acceleratedFallbackEnabledProvider();
    const QUrl primary = acceleratedBase ? *acceleratedBase : *normalBase;

    QPointer<RefineClient> self(this);
    std::exception_ptr failure;
    try {
        co_return co_await performRefine(primary, body, clientSessionID, cancel);
    } catch (...) {
        failure = std::current_exception();
    }
    ensureAlive(self);
    if (!acceleratedBase || !fallbackEnabled || !shouldFallback(failure))
        std::rethrow_exception(failure);
    co_return co_await performRefine(*normalBase, body, clientSessionID, cancel);
}

QCoro::Task<RefineResponse> RefineClient::performRefine(QUrl base, QJsonObject body,
                                                        std::optional<QUuid> clientSessionID,
                                                        CommonKit::CancellationToken cancel) {
    QPointer<RefineClient> self(this);
    const QString token = co_await resolveToken(m_authClient, m_tokenProvider);
    ensureAlive(self);
    const QUrl refineURL = appendingPath(base, QStringLiteral("llm-proxy/v1/refine"));
    const QUrl capabilityURL = ResponseDetailCapabilityResolver::orvoCapabilityURL(base);
    QPointer<ResponseDetailCapabilityResolver> resolver = m_resolver;
    ensureAlive(resolver);
    const auto responseDetail = co_await resolver->negotiatedResponseDetail(capabilityURL, token);
    ensureAlive(self);

    try {
        co_return co_await performRefineAttempt(refineURL, token, body, responseDetail, clientSessionID,
                                                cancel);
    } catch (const LLMProxyError& error) {
        if (!responseDetail || !isInvalidResponseDetailError(error))
            throw;
    }
    ensureAlive(self);
    ensureAlive(resolver);
    resolver->markMinimalResponseDetailUnsupported(capabilityURL);
    co_return co_await performRefineAttempt(refineURL, token, body, std::nullopt, clientSessionID, cancel);
}

QCoro::Task<RefineResponse> RefineClient::performRefineAttempt(
    QUrl url, QString token, QJsonObject body, std::optional<BackendResponseDetail> responseDetail,
    std::optional<QUuid> clientSessionID, CommonKit::CancellationToken cancel) {
    QPointer<AuthClient> authClient = m_authClient;
    try {
        auto request = HTTPRequest::make(url, QByteArrayLiteral("POST"), m_requestTimeout);
        request.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        if (clientSessionID)
            request.request.setRawHeader(QByteArrayLiteral("x-orvo-client-session-id"),
                                         CommonKit::uuidText(*clientSessionID).toLatin1());
        request.setBearerToken(token);
        request.body = encodeRequestBody(body, responseDetail);
        ensureAlive(authClient);
        const HTTPResponse response =
            co_await authClient->retryingDataOnUnauthorized(request, m_session, cancel);
        validateResponse(response);
        try {
            co_return RefineResponse::decode(response.body);
        } catch (const CommonKit::DecodingError&) {
            throw LLMProxyError::decodingError(std::current_exception());
        }
    } catch (const LLMProxyError&) {
        throw;
    } catch (...) {
        throw LLMProxyError::networkError(std::current_exception());
    }
}

void RefineClient::validateResponse(const HTTPResponse& response) const {
    if (response.isSuccess())
        return;
    if (response.statusCode == 429) {
        const auto body = APIErrorResponse::parse(response.body);
        throw LLMProxyError::rateLimited(body ? body->message : QStringLiteral("Rate limited"));
    }
    if (response.statusCode == 401)
        throw LLMProxyError::unauthorized();
    if (ResponseDetailCapabilityResolver::errorPayloadIndicatesInvalidResponseDetail(response.body))
        throw LLMProxyError::serverError(response.statusCode, QStringLiteral("invalid_response_detail"));
    throw LLMProxyError::serverError(
        response.statusCode,
        APIErrorResponse::extractMessage(response.body, QStringLiteral("Unknown error")));
}

} // namespace CommonAuth
