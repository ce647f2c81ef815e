#pragma once

#include <CommonAuth/AuthClient.h>
#include <CommonAuth/JWTAccessTokenClaims.h>
#include <CommonAuth/PresignCacheScope.h>
#include <CommonAuth/PresignedURLCache.h>
#include <CommonAuth/PresignedURLResponse.h>
#include <CommonAuth/RegionDetectionClient.h>
#include <CommonAuth/TempOSSPresignSource.h>
#include <CommonAuth/TempOSSUploadResult.h>
#include <CommonAuth/TokenProvider.h>
#include <CommonKit/CancellationToken.h>

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QMap>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace CommonAuth {

// Uploads files to temporary object storage through pre-signed addresses: obtains an address from the
// accelerated worker (falling back to the central endpoint) or takes the one kept in its single-use
// cache, PUTs the bytes there, replaces a failed cached address by a fresh one once, and tells the region
// detector how it went. A PUT our token cancelled is neither repeated nor reported. Logs hosts, never a
// token, a claim, a full or signed address. Main thread.
class TempOSSClient : public QObject {
    Q_OBJECT

public:
    using BaseURLProvider = std::function<std::optional<QUrl>()>;
    using Clock = std::function<QDateTime()>;

    static constexpr qint64 defaultMaxFileSize = 52'428'800;
    static constexpr std::chrono::milliseconds presignTimeout{60'000};
    static constexpr std::chrono::milliseconds uploadRequestTimeout{15'000};
    static constexpr std::chrono::milliseconds uploadTransferTimeout{60'000};

    // Prefetches after each successful upload.
    static TempOSSClient& shared();

    TempOSSClient(AuthClient& authClient, RegionDetectionClient& regionClient, QNetworkAccessManager& session,
                  bool prefetchAfterSuccessfulUpload, QObject* parent = nullptr);
    ~TempOSSClient() override;

    // Each configure clears the address cache, also when the value is unchanged.
    void configure(const QUrl& baseURL);
    void configure(TokenProvider tokenProvider);
    void configureAcceleratedBaseURL(const QUrl& acceleratedBaseURL);
    void configureAcceleratedBaseURLProvider(BaseURLProvider provider);

    std::optional<QUrl> customBaseURL() const { return m_customBaseURL; }
    const TokenProvider& tokenProvider() const { return m_tokenProvider; }
    const BaseURLProvider& acceleratedBaseURLProvider() const { return m_acceleratedBaseURLProvider; }
    qint64 maxFileSize() const { return m_maxFileSize; }
    void setMaxFileSize(qint64 bytes) { m_maxFileSize = bytes; }
    bool prefetchAfterSuccessfulUpload() const { return m_presignCache->prefetchAfterSuccessfulUpload(); }

    // Uploads: the content type must begin with "audio/".
    QCoro::Task<TempOSSUploadResult> uploadAudio(QByteArray data, QString mimeType,
                                                 std::optional<QString> filename = std::nullopt,
                                                 CommonKit::CancellationToken cancel = {});
    QCoro::Task<TempOSSUploadResult> uploadFile(QByteArray data, QString contentType,
                                                std::optional<QString> filename = std::nullopt,
                                                CommonKit::CancellationToken cancel = {});

    // The cache of one address.
    void clearPresignedURLCache(const QString& reason);
    // Never fails towards the caller.
    QCoro::Task<> prefetchPresignedURL(QString contentType, qint64 estimatedSize,
                                       double minimumRequiredLifetime);
    const PresignedURLCache& presignedURLCache() const { return *m_presignCache; }

    // Helpers with rules of their own.
    static QString sha256Hex(const QString& text);
    static QString makeAuthScopeKey(const QString& token, const std::optional<JWTAccessTokenClaims>& claims);
    static QString canonicalURLString(const QUrl& url);
    static QString extensionForContentType(const QString& contentType);
    // Whether a PUT to a cached address that failed so deserves a fresh address, and whether a failure
    // counts towards a region re-detection. Our own cancellation is neither.
    static bool isUploadRetryableAfterCachedPresign(const std::exception_ptr& error);
    static bool isNetworkError(const std::exception_ptr& error);
    QString generateDefaultFilename(const QString& contentType) const;

    // For tests: the clock of ages, expiries and durations, and the PUT's limits.
    void setClock(Clock clock) { m_now = std::move(clock); }
    void setUploadTimeouts(std::chrono::milliseconds request, std::chrono::milliseconds transfer);
    void setPresignTimeout(std::chrono::milliseconds timeout) { m_presignTimeout = timeout; }

private:
    struct PresignContext {
        QUrl baseURL;
        std::optional<QUrl> acceleratedBaseURL;
        QString token;
        PresignCacheScope scope;
    };
    struct WorkerPresignOutcome {
        std::optional<PresignedURLResponse> presigned;
        QString reason;
    };
    using Presign = PresignedURLCache::Presign;

    QDateTime now() const;
    double secondsSince(const QDateTime& start) const;
    QCoro::Task<QString> resolveToken();
    QCoro::Task<PresignContext> makePresignContext(QString contentType, StorageRegion storageRegion);
    QCoro::Task<PresignedURLCache::Plan> planPrefetch(QString contentType, qint64 estimatedSize,
                                                      StorageRegion storageRegion);
    QCoro::Task<Presign> fetchPresign(PresignContext context, QString contentType, qint64 fileSize,
                                      std::optional<QString> filename, CommonKit::CancellationToken cancel);
    QCoro::Task<PresignedURLResponse> getPresignedURL(PresignContext context, QString contentType,
                                                      qint64 fileSize, std::optional<QString> filename,
                                                      CommonKit::CancellationToken cancel);
    QCoro::Task<WorkerPresignOutcome> tryWorkerPresign(QUrl baseURL, QString token, QString contentType,
                                                       CommonKit::CancellationToken cancel);
    void validateResponse(const HTTPResponse& response) const;
    QCoro::Task<> uploadToOSS(QByteArray data, QUrl uploadURL, QString contentType,
                              std::optional<QMap<QString, QString>> signedHeaders,
                              CommonKit::CancellationToken cancel);

    QPointer<AuthClient> m_authClient;
    QPointer<RegionDetectionClient> m_regionClient;
    QNetworkAccessManager& m_session;
    QNetworkAccessManager* m_uploadSession;
    Clock m_now;
    std::optional<QUrl> m_customBaseURL;
    TokenProvider m_tokenProvider;
    BaseURLProvider m_acceleratedBaseURLProvider;
    qint64 m_maxFileSize = defaultMaxFileSize;
    PresignedURLCache* m_presignCache;
    std::chrono::milliseconds m_presignTimeout = presignTimeout;
    std::chrono::milliseconds m_uploadRequestTimeout = uploadRequestTimeout;
    std::chrono::milliseconds m_uploadTransferTimeout = uploadTransferTimeout;
};

} // namespace CommonAuth
