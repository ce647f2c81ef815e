#include "ServiceClientSupport.h"

#include <CommonAuth/APIErrorResponse.h>
#include <CommonAuth/JWTDecoder.h>
#include <CommonAuth/PowSolver.h>
#include <CommonAuth/PresignedURLRequest.h>
#include <CommonAuth/TempOSSClient.h>
#include <CommonAuth/TempOSSError.h>
#include <CommonAuth/TempOSSLogFields.h>
#include <CommonAuth/WorkerPresignRequest.h>
#include <CommonKit/BundleInfo.h>
#include <CommonKit/DecodingError.h>
#include <CommonKit/LogKit.h>

#include <QJsonDocument>

#include <algorithm>

namespace CommonAuth {

using namespace ServiceClientSupport;

namespace {

using Log = TempOSSLogFields;

QString hostOf(const QUrl& url) {
    return url.host().isEmpty() ? QStringLiteral("?") : url.host();
}

// A network failure our own cancellation caused, wrapped or not.
bool isCancelledTransfer(const std::exception_ptr& error) {
    if (isOwnCancellation(error))
        return true;
    try {
        std::rethrow_exception(error);
    } catch (const TempOSSError& uploadError) {
        return uploadError.kind() == TempOSSError::Kind::networkError &&
               isOwnCancellation(uploadError.underlying());
    } catch (...) {
        return false;
    }
}

} // namespace

TempOSSClient& TempOSSClient::shared() {
    static auto* instance = new TempOSSClient(AuthClient::shared(), RegionDetectionClient::shared(),
                                              sharedSession(), true, QCoreApplication::instance());
    return *instance;
}

TempOSSClient::TempOSSClient(AuthClient& authClient, RegionDetectionClient& regionClient,
                             QNetworkAccessManager& session, bool prefetchAfterSuccessfulUpload,
                             QObject* parent)
    : QObject(parent)
    , m_authClient(&authClient)
    , m_regionClient(&regionClient)
    , m_session(session)
    , m_uploadSession(new QNetworkAccessManager(this))
    , m_presignCache(new PresignedURLCache(
          regionClient,
          [this](QString contentType, qint64 estimatedSize, StorageRegion region) {
              return planPrefetch(std::move(contentType), estimatedSize, region);
          },
          [this] { return now(); }, prefetchAfterSuccessfulUpload, this)) {}

TempOSSClient::~TempOSSClient() = default;

void TempOSSClient::configure(const QUrl& baseURL) {
    m_customBaseURL = baseURL;
    clearPresignedURLCache(QStringLiteral("base_url_changed"));
}

void TempOSSClient::configure(TokenProvider tokenProvider) {
    m_tokenProvider = std::move(tokenProvider);
    clearPresignedURLCache(QStringLiteral("token_provider_changed"));
}

void TempOSSClient::configureAcceleratedBaseURL(const QUrl& acceleratedBaseURL) {
    m_acceleratedBaseURLProvider = [acceleratedBaseURL] { return std::optional<QUrl>(acceleratedBaseURL); };
    clearPresignedURLCache(QStringLiteral("accelerated_base_url_changed"));
}

void TempOSSClient::configureAcceleratedBaseURLProvider(BaseURLProvider provider) {
    m_acceleratedBaseURLProvider = std::move(provider);
    clearPresignedURLCache(QStringLiteral("accelerated_base_url_provider_changed"));
}

void TempOSSClient::clearPresignedURLCache(const QString& reason) {
    m_presignCache->clear(reason);
}

QCoro::Task<> TempOSSClient::prefetchPresignedURL(QString contentType, qint64 estimatedSize,
                                                  double minimumRequiredLifetime) {
    return m_presignCache->prefetch(std::move(contentType), estimatedSize, minimumRequiredLifetime);
}

void TempOSSClient::setUploadTimeouts(std::chrono::milliseconds request, std::chrono::milliseconds transfer) {
    m_uploadRequestTimeout = request;
    m_uploadTransferTimeout = transfer;
}

QDateTime TempOSSClient::now() const {
    return m_now ? m_now() : QDateTime::currentDateTimeUtc();
}

double TempOSSClient::secondsSince(const QDateTime& start) const {
    return double(start.msecsTo(now())) / 1000.0;
}

// Helpers.

QString TempOSSClient::sha256Hex(const QString& text) {
    return PowSolver::sha256Hex(text.toUtf8());
}

QString TempOSSClient::makeAuthScopeKey(const QString& token,
                                        const std::optional<JWTAccessTokenClaims>& claims) {
    if (!claims)
        return QStringLiteral("opaque|") + sha256Hex(token).left(16);
    return QStringList{QStringLiteral("jwt"),
                       claims->sub,
                       claims->type,
                       claims->deviceType,
                       claims->bundleId.value_or(QStringLiteral("legacy")),
                       claims->aud.value_or(QStringLiteral("none")),
                       claims->iss.value_or(QStringLiteral("none"))}
        .join(QLatin1Char('|'));
}

QString TempOSSClient::canonicalURLString(const QUrl& url) {
    QString text = url.toString(QUrl::FullyEncoded);
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

QString TempOSSClient::extensionForContentType(const QString& contentType) {
    static const QMap<QString, QString> extensions{
        {QStringLiteral("audio/mp3"), QStringLiteral("mp3")},
        {QStringLiteral("audio/mpeg"), QStringLiteral("mp3")},
        {QStringLiteral("audio/wav"), QStringLiteral("wav")},
        {QStringLiteral("audio/x-wav"), QStringLiteral("wav")},
        {QStringLiteral("audio/m4a"), QStringLiteral("m4a")},
        {QStringLiteral("audio/x-m4a"), QStringLiteral("m4a")},
        {QStringLiteral("audio/aac"), QStringLiteral("aac")},
        {QStringLiteral("audio/ogg"), QStringLiteral("ogg")},
        {QStringLiteral("image/jpeg"), QStringLiteral("jpg")},
        {QStringLiteral("image/png"), QStringLiteral("png")},
        {QStringLiteral("image/gif"), QStringLiteral("gif")},
        {QStringLiteral("image/webp"), QStringLiteral("webp")},
        {QStringLiteral("application/pdf"), QStringLiteral("pdf")},
        {QStringLiteral("text/plain"), QStringLiteral("txt")},
    };
    const auto found = extensions.constFind(contentType.toLower());
    if (found != extensions.constEnd())
        return *found;
    const QStringList pieces = contentType.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? QStringLiteral("bin") : pieces.last();
}

QString TempOSSClient::generateDefaultFilename(const QString& contentType) const {
    return QStringLiteral("upload_%1.%2")
        .arg(QDateTime::currentSecsSinceEpoch())
        .arg(extensionForContentType(contentType));
}

bool TempOSSClient::isUploadRetryableAfterCachedPresign(const std::exception_ptr& error) {
    if (isCancelledTransfer(error))
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const TempOSSError& uploadError) {
        return uploadError.kind() == TempOSSError::Kind::uploadFailed ||
               uploadError.kind() == TempOSSError::Kind::networkError;
    } catch (const CommonKit::URLError&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool TempOSSClient::isNetworkError(const std::exception_ptr& error) {
    if (isCancelledTransfer(error))
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const TempOSSError& uploadError) {
        return uploadError.kind() == TempOSSError::Kind::uploadFailed ||
               uploadError.kind() == TempOSSError::Kind::networkError;
    } catch (const CommonKit::URLError& urlError) {
        return urlError.isTimedOut() || urlError.isNotConnected();
    } catch (...) {
        return false;
    }
}

// Presign.

QCoro::Task<QString> TempOSSClient::resolveToken() {
    co_return co_await ServiceClientSupport::resolveToken(m_authClient, m_tokenProvider);
}

QCoro::Task<TempOSSClient::PresignContext> TempOSSClient::makePresignContext(QString contentType,
                                                                             StorageRegion storageRegion) {
    const auto base = m_authClient ? baseURL(m_customBaseURL, *m_authClient) : m_customBaseURL;
    if (!base)
        throw TempOSSError::notConfigured();
    const std::optional<QUrl> accelerated =
        m_acceleratedBaseURLProvider ? m_acceleratedBaseURLProvider() : std::nullopt;
    QPointer<TempOSSClient> self(this);
    const QString token = co_await resolveToken();
    ensureAlive(self);

    std::optional<JWTAccessTokenClaims> claims;
    try {
        claims = JWTDecoder::decodeAccessToken(token);
    } catch (...) {
        claims.reset();
    }
    PresignCacheScope scope;
    scope.apiBaseURL = canonicalURLString(*base);
    if (accelerated)
        scope.acceleratedBaseURLKey = canonicalURLString(*accelerated);
    const auto environment = m_authClient ? m_authClient->environment() : std::nullopt;
    scope.environment = environment
                            ? environment->rawValue()
                            : (m_customBaseURL ? QStringLiteral("custom") : QStringLiteral("unknown"));
    scope.authScopeKey = makeAuthScopeKey(token, claims);
    if (claims) {
        scope.tokenBundleID = claims->bundleId;
        scope.tokenAudience = claims->aud;
        scope.tokenIssuer = claims->iss;
    }
    scope.localBundleID = CommonKit::BundleInfo::main().identifier.value_or(QStringLiteral("unknown"));
    scope.contentType = contentType;
    scope.storageRegion = storageRegion;
    co_return PresignContext{*base, accelerated, token, scope};
}

QCoro::Task<PresignedURLCache::Plan> TempOSSClient::planPrefetch(QString contentType, qint64 estimatedSize,
                                                                 StorageRegion storageRegion) {
    const PresignContext context = co_await makePresignContext(contentType, storageRegion);
    // The cache calls the fetch only while it, and so this client, is alive.
    co_return PresignedURLCache::Plan{context.scope, [this, context, contentType, estimatedSize] {
                                          return fetchPresign(context, contentType, estimatedSize,
                                                              std::nullopt, {});
                                      }};
}

QCoro::Task<TempOSSClient::Presign> TempOSSClient::fetchPresign(PresignContext context, QString contentType,
                                                                qint64 fileSize,
                                                                std::optional<QString> filename,
                                                                CommonKit::CancellationToken cancel) {
    if (!context.acceleratedBaseURL) {
        CommonKit::logDebug(QStringLiteral("Presign source=central host=") + hostOf(context.baseURL),
                            Log::category());
        co_return Presign{co_await getPresignedURL(context, contentType, fileSize, filename, cancel),
                          TempOSSPresignSource::central};
    }
    const QUrl accelerated = *context.acceleratedBaseURL;
    QPointer<TempOSSClient> self(this);
    const WorkerPresignOutcome outcome =
        co_await tryWorkerPresign(accelerated, context.token, contentType, cancel);
    ensureAlive(self);
    if (outcome.presigned) {
        CommonKit::logDebug(QStringLiteral("Presign source=worker host=") + hostOf(accelerated),
                            Log::category());
        co_return Presign{*outcome.presigned, TempOSSPresignSource::worker};
    }
    CommonKit::logInfo(QStringLiteral("Worker presign unavailable reason=") + outcome.reason +
                           QStringLiteral(" action=fallback_central host=") + hostOf(accelerated),
                       Log::category());
    co_return Presign{co_await getPresignedURL(context, contentType, fileSize, filename, cancel),
                      TempOSSPresignSource::central};
}

QCoro::Task<TempOSSClient::WorkerPresignOutcome>
TempOSSClient::tryWorkerPresign(QUrl baseURL, QString token, QString contentType,
                                CommonKit::CancellationToken cancel) {
    QPointer<AuthClient> authClient = m_authClient;
    HTTPResponse response;
    try {
        auto request = HTTPRequest::json(
            appendingPath(baseURL, QStringLiteral("llm-proxy/v1/oss/presign-upload")),
            QByteArrayLiteral("POST"), WorkerPresignRequest{contentType}.toJson(), m_presignTimeout);
        request.setBearerToken(token);
        ensureAlive(authClient);
        response = co_await authClient->retryingDataOnUnauthorized(request, m_session, cancel);
    } catch (const TempOSSError&) {
        throw;
    } catch (const CommonKit::URLError& urlError) {
        if (urlError.isCancelled())
            throw;
        co_return WorkerPresignOutcome{std::nullopt,
                                       QStringLiteral("url_error_%1").arg(urlError.errorCode())};
    } catch (const CommonKit::CancelledError&) {
        throw;
    } catch (...) {
        co_return WorkerPresignOutcome{std::nullopt, QStringLiteral("transport_error")};
    }
    if (response.statusCode == 401)
        throw TempOSSError::unauthorized();
    if (!response.isSuccess())
        co_return WorkerPresignOutcome{std::nullopt, QStringLiteral("http_%1").arg(response.statusCode)};
    try {
        co_return WorkerPresignOutcome{
            decodeJson<PresignedURLResponse>(response.body, QStringLiteral("presign reply")), {}};
    } catch (...) {
        co_return WorkerPresignOutcome{std::nullopt, QStringLiteral("decode_error")};
    }
}

QCoro::Task<PresignedURLResponse> TempOSSClient::getPresignedURL(PresignContext context, QString contentType,
                                                                 qint64 fileSize,
                                                                 std::optional<QString> filename,
                                                                 CommonKit::CancellationToken cancel) {
    QPointer<AuthClient> authClient = m_authClient;
    QPointer<TempOSSClient> self(this);
    try {
        const PresignedURLRequest body{contentType, fileSize,
                                       filename ? *filename : generateDefaultFilename(contentType),
                                       storageRegionRawValue(context.scope.storageRegion)};
        auto request = HTTPRequest::json(appendingPath(context.baseURL, QStringLiteral("temp-oss/presigned")),
                                         QByteArrayLiteral("POST"), body.toJson(), m_presignTimeout);
        request.setBearerToken(context.token);
        ensureAlive(authClient);
        const HTTPResponse response =
            co_await authClient->retryingDataOnUnauthorized(request, m_session, cancel);
        ensureAlive(self);
        validateResponse(response);
        try {
            co_return decodeJson<PresignedURLResponse>(response.body, QStringLiteral("presign reply"));
        } catch (const CommonKit::DecodingError& error) {
            CommonKit::logError(QStringLiteral("Failed to decode presigned response: ") + error.message(),
                                Log::category());
            throw TempOSSError::invalidResponse();
        }
    } catch (const TempOSSError&) {
        throw;
    } catch (...) {
        throw TempOSSError::networkError(std::current_exception());
    }
}

void TempOSSClient::validateResponse(const HTTPResponse& response) const {
    if (response.isSuccess())
        return;
    if (response.statusCode == 413)
        throw TempOSSError::fileTooLarge(m_maxFileSize);
    if (response.statusCode == 401)
        throw TempOSSError::unauthorized();
    throw TempOSSError::serverError(response.statusCode, APIErrorResponse::extractMessage(
                                                             response.body, QStringLiteral("Unknown error")));
}

// Upload.

QCoro::Task<TempOSSUploadResult> TempOSSClient::uploadAudio(QByteArray data, QString mimeType,
                                                            std::optional<QString> filename,
                                                            CommonKit::CancellationToken cancel) {
    if (!mimeType.startsWith(QStringLiteral("audio/")))
        throw TempOSSError::unsupportedContentType(mimeType);
    co_return co_await uploadFile(std::move(data), mimeType, std::move(filename), cancel);
}

QCoro::Task<TempOSSUploadResult> TempOSSClient::uploadFile(QByteArray data, QString contentType,
                                                           std::optional<QString> filename,
                                                           CommonKit::CancellationToken cancel) {
    const qint64 size = data.size();
    if (size > m_maxFileSize)
        throw TempOSSError::fileTooLarge(m_maxFileSize);
    QPointer<RegionDetectionClient> regionClient = m_regionClient;
    ensureAlive(regionClient);
    const StorageRegion region = regionClient->currentRegion();
    const QString regionField = QStringLiteral(" region=") + Log::region(region);
    CommonKit::logInfo(QStringLiteral("Upload started stage=upload bytes=%1 content_type=").arg(size) +
                           Log::sanitizeLogField(contentType) + regionField,
                       Log::category());
    QPointer<TempOSSClient> self(this);
    const QDateTime started = now();

    std::exception_ptr failure;
    try {
        const PresignContext context = co_await makePresignContext(contentType, region);
        ensureAlive(self);

        double presignTime = 0;
        std::optional<Presign> presign;
        const auto cached = m_presignCache->consume(context.scope, QStringLiteral("upload"));
        if (cached) {
            presign = Presign{cached->presigned, cached->source};
            CommonKit::logDebug(
                QStringLiteral("Presign cache hit stage=upload source=") +
                    tempOSSPresignSourceRawValue(cached->source) + QStringLiteral(" age_ms=") +
                    Log::milliseconds(std::max(0.0, secondsSince(cached->cachedAt))) + regionField +
                    QStringLiteral(" content_type=") + Log::sanitizeLogField(contentType),
                Log::category());
        } else {
            const QDateTime requestStarted = now();
            presign = co_await fetchPresign(context, contentType, size, filename, cancel);
            ensureAlive(self);
            presignTime = secondsSince(requestStarted);
            CommonKit::logDebug(QStringLiteral("Presign fetched stage=upload source=") +
                                    tempOSSPresignSourceRawValue(presign->source) + regionField +
                                    QStringLiteral(" request_ms=") + Log::milliseconds(presignTime),
                                Log::category());
        }

        const QDateTime putStarted = now();
        bool retriedFresh = false;
        std::exception_ptr putFailure;
        try {
            co_await uploadToOSS(data, presign->presigned.upload.url, contentType,
                                 presign->presigned.upload.headers, cancel);
        } catch (...) {
            putFailure = std::current_exception();
        }
        ensureAlive(self);
        if (putFailure) {
            if (!cached || !isUploadRetryableAfterCachedPresign(putFailure))
                std::rethrow_exception(putFailure);
            CommonKit::logWarning(
                QStringLiteral("Cached presign upload failed stage=upload action=retry_fresh") + regionField +
                    QStringLiteral(" error=") + Log::privacySafeErrorSummary(putFailure),
                Log::category());
            const QDateTime requestStarted = now();
            presign = co_await fetchPresign(context, contentType, size, filename, cancel);
            ensureAlive(self);
            presignTime = secondsSince(requestStarted);
            retriedFresh = true;
            co_await uploadToOSS(data, presign->presigned.upload.url, contentType,
                                 presign->presigned.upload.headers, cancel);
            ensureAlive(self);
        }

        const double putTime = secondsSince(putStarted);
        CommonKit::logInfo(QStringLiteral("Upload completed stage=upload bytes=%1").arg(size) + regionField +
                               QStringLiteral(" source=") + tempOSSPresignSourceRawValue(presign->source) +
                               QStringLiteral(" cache_hit=") +
                               (cached ? QStringLiteral("true") : QStringLiteral("false")) +
                               QStringLiteral(" retry_fresh=") +
                               (retriedFresh ? QStringLiteral("true") : QStringLiteral("false")) +
                               QStringLiteral(" presign_ms=") + Log::milliseconds(presignTime) +
                               QStringLiteral(" upload_ms=") + Log::milliseconds(putTime),
                           Log::category());
        m_presignCache->scheduleAfterUpload(contentType, size);
        const double totalTime = secondsSince(started);
        ensureAlive(regionClient);
        regionClient->reportSuccess();
        regionClient->reportUploadDuration(totalTime);

        TempOSSUploadResult result;
        result.objectKey = presign->presigned.objectKey;
        result.accessURL = presign->presigned.accessURL();
        result.downloadURL = presign->presigned.download.url;
        result.uploadedAt = QDateTime::currentDateTimeUtc();
        result.storageRegion = region;
        result.presignSource = presign->source;
        result.ossRequestDuration = presignTime;
        result.ossUploadDuration = putTime;
        result.ossTotalDuration = totalTime;
        co_return result;
    } catch (...) {
        failure = std::current_exception();
    }
    if (regionClient && isNetworkError(failure))
        regionClient->reportFailure();
    std::rethrow_exception(failure);
}

QCoro::Task<> TempOSSClient::uploadToOSS(QByteArray data, QUrl uploadURL, QString contentType,
                                         std::optional<QMap<QString, QString>> signedHeaders,
                                         CommonKit::CancellationToken cancel) {
    try {
        auto request = HTTPRequest::make(uploadURL, QByteArrayLiteral("PUT"), m_uploadRequestTimeout);
        request.request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                                     QNetworkRequest::AlwaysNetwork);
        request.request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        if (signedHeaders) {
            for (auto it = signedHeaders->cbegin(); it != signedHeaders->cend(); ++it)
                request.request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
        }
        if (!request.request.hasRawHeader(QByteArrayLiteral("Content-Type")))
            request.request.setRawHeader(QByteArrayLiteral("Content-Type"), contentType.toUtf8());
        request.body = data;
        request.deadline = QDeadlineTimer(m_uploadTransferTimeout);
        const auto response = co_await HTTPExchange::send(*m_uploadSession, request, cancel);
        if (!response)
            throw TempOSSError::invalidResponse();
        if (!response->isSuccess()) {
            CommonKit::logError(
                QStringLiteral("OSS upload failed stage=upload status=%1").arg(response->statusCode),
                Log::category());
            throw TempOSSError::uploadFailed(
                QStringLiteral("OSS returned status %1").arg(response->statusCode));
        }
    } catch (const TempOSSError&) {
        throw;
    } catch (...) {
        throw TempOSSError::networkError(std::current_exception());
    }
}

} // namespace CommonAuth
