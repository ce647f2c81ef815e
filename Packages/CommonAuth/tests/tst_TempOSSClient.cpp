#include "AuthHarness.h"
#include "ServiceFixtures.h"

#include <CommonAuth/JWTDecoder.h>
#include <CommonAuth/PresignedURLRequest.h>
#include <CommonAuth/TempOSSClient.h>
#include <CommonAuth/TempOSSError.h>
#include <CommonAuth/TempOSSLogFields.h>
#include <CommonAuth/WorkerPresignRequest.h>
#include <CommonKit/Completion.h>
#include <CommonKit/DecodingError.h>
#include <CommonKit/URLError.h>
#include <TestSupport/Await.h>
#include <TestSupport/RefusingPort.h>
#include <TestSupport/StandInBackEnd.h>
#include <TestSupport/StandInObjectStorage.h>
#include <TestSupport/TestMain.h>

#include <QJsonDocument>

using namespace CommonAuth;
using CommonKit::URLError;
using TestSupport::StandInBackEnd;
using TestSupport::StandInObjectStorage;
using TestSupport::StandInReply;
using namespace std::chrono_literals;

namespace {

const QString centralRoute = QStringLiteral("temp-oss/presigned");
const QString workerRoute = QStringLiteral("llm-proxy/v1/oss/presign-upload");
const QString putRoute = StandInObjectStorage::uploadRoute;

QString base64Url(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString jwt(const QJsonObject& claims) {
    return base64Url("{\"alg\":\"HS256\"}") + QLatin1Char('.') + base64Url(QJsonDocument(claims).toJson()) +
           QStringLiteral(".sig");
}

QJsonObject claims(const QString& jti) {
    return {{"sub", "user-1"},      {"jti", jti},         {"type", "access"},
            {"device_type", "mac"}, {"device_id", "d-1"}, {"scope", QJsonArray{"asr"}},
            {"exp", 2000000000},    {"iat", 1700000000},  {"bundle_id", "org.orvo"},
            {"aud", "api"}};
}

const auto uploadError = [](QCoro::Task<TempOSSUploadResult> task) {
    return TestSupport::awaitError<TempOSSError>(std::move(task));
};

std::optional<URLError> wrappedURLError(const TempOSSError& error) {
    try {
        if (error.underlying())
            std::rethrow_exception(error.underlying());
    } catch (const URLError& urlError) {
        return urlError;
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace

// Uploads through pre-signed addresses and real PUTs, the single-use cache and the prefetch guards.
class tst_TempOSSClient : public QObject {
    Q_OBJECT

    std::unique_ptr<AuthHarness> auth;
    std::shared_ptr<LogWatch> log;
    std::unique_ptr<StandInBackEnd> storageBackEnd;
    std::unique_ptr<StandInObjectStorage> storage;
    std::unique_ptr<CommonSettings::UserDefaults> defaults;
    std::unique_ptr<RegionDetectionClient> region;
    CountingTokens tokens;
    ManualClock clock;

    std::unique_ptr<TempOSSClient> makeClient(bool prefetchAfterUpload = false, bool manualClock = false) {
        auto client =
            std::make_unique<TempOSSClient>(*auth->client, *region, auth->network, prefetchAfterUpload);
        client->configure(tokens.provider());
        if (manualClock)
            client->setClock(clock.function());
        return client;
    }

    int presigns() const { return auth->backEnd.requestCount(centralRoute); }
    int puts() const { return storageBackEnd->requestCount(putRoute); }

private Q_SLOTS:
    void initTestCase() {
        log = LogWatch::install();
        auth = std::make_unique<AuthHarness>(QStringLiteral("temp-oss"));
        // The location lookup answers, so a background detection never leaves the loopback.
        auth->backEnd.setHandler("GET", "region", [](const auto&) {
            return StandInReply::json(200, QJsonObject{{"country_code", "US"}});
        });
        defaults = scratchDefaults(QStringLiteral("temp-oss-region"));
        region = std::make_unique<RegionDetectionClient>(auth->network, *defaults);
        region->setCustomBaseURLProvider([this] { return std::optional(auth->backEnd.baseUrl()); });
    }

    void init() {
        clock = ManualClock{};
        storageBackEnd = std::make_unique<StandInBackEnd>();
        storage = std::make_unique<StandInObjectStorage>(*storageBackEnd);
        storage->servePresign(auth->backEnd, centralRoute);
        auth->backEnd.clearRequests();
        region->reportSuccess();
    }

    void cleanupTestCase() {
        QStringList secrets{tokens.token};
        for (int key = 1; key < 200; ++key)
            secrets.append(StandInObjectStorage::signature(key));
        QCOMPARE(log->linesHolding(secrets), QStringList());
    }

    void aFreshAddressTakesOnePut() {
        auto client = makeClient();
        const auto result = TestSupport::await(
            client->uploadAudio(QByteArray(1000, 'a'), QStringLiteral("audio/ogg"), QStringLiteral("a.ogg")));
        QCOMPARE(presigns(), 1);
        QCOMPARE(puts(), 1);
        const auto presign = auth->backEnd.requests(centralRoute).first();
        QCOMPARE(presign.jsonBody(),
                 QJsonObject({{"content_type", "audio/ogg"},
                              {"file_size", 1000},
                              {"filename", "a.ogg"},
                              {"storage_region", storageRegionRawValue(region->currentRegion())}}));
        const auto put = storage->uploads().first();
        QCOMPARE(put.method, QByteArray("PUT"));
        QCOMPARE(put.header("Content-Type"), QByteArray("audio/ogg"));
        QCOMPARE(put.body.size(), 1000);
        QCOMPARE(result.objectKey, std::optional<QString>("uploads/1.ogg"));
        QCOMPARE(result.accessURL.path(), QStringLiteral("/oss/object/1"));
        QCOMPARE(result.presignSource, std::optional(TempOSSPresignSource::central));
        QCOMPARE(result.estimatedExpiresAt(), result.uploadedAt.addSecs(86400));
        QVERIFY(log->saw("Upload completed stage=upload bytes=1000"));
    }

    void aCachedAddressRefusedGetsOneFreshOne() {
        auto client = makeClient();
        TestSupport::await(client->prefetchPresignedURL(QStringLiteral("audio/ogg"), 2000, 609));
        QVERIFY(client->presignedURLCache().entry());
        storageBackEnd->enqueue("PUT", putRoute,
                                StandInReply::serviceError(403, "SignatureDoesNotMatch", "Forbidden"));
        const auto result =
            TestSupport::await(client->uploadAudio(QByteArray(2000, 'b'), QStringLiteral("audio/ogg")));
        QCOMPARE(presigns(), 2);
        QCOMPARE(puts(), 2);
        QCOMPARE(StandInObjectStorage::keyOf(storage->uploads().at(0)), 1);
        QCOMPARE(StandInObjectStorage::keyOf(storage->uploads().at(1)), 2);
        QCOMPARE(result.objectKey, std::optional<QString>("uploads/2.ogg"));
        QVERIFY(log->saw("Cached presign upload failed stage=upload action=retry_fresh"));
        QVERIFY(log->saw("error=upload_failed"));
        QVERIFY(log->saw("cache_hit=true retry_fresh=true"));
        QCOMPARE(region->failureCount(), 0);
    }

    void aFreshAddressRefusedIsReportedOnce() {
        auto client = makeClient();
        storageBackEnd->enqueue("PUT", putRoute,
                                StandInReply::serviceError(403, "SignatureDoesNotMatch", "Forbidden"));
        const auto error = uploadError(client->uploadAudio(QByteArray(10, 'c'), QStringLiteral("audio/ogg")));
        QVERIFY(error);
        QCOMPARE(*error, TempOSSError::uploadFailed(QStringLiteral("OSS returned status 403")));
        QCOMPARE(error->errorDescription(), QStringLiteral("Upload failed: OSS returned status 403"));
        QCOMPARE(puts(), 1);
        QCOMPARE(presigns(), 1);
        QCOMPARE(region->failureCount(), 1);
    }

    void transferFailuresNameNoAddress_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("refused") << "403";
        QTest::newRow("dropped mid-answer") << "drop";
        QTest::newRow("timed out") << "hold";
        QTest::newRow("refused connection") << "refused";
    }

    // The upload address is a credential: no error of the client may carry it, only its host.
    void transferFailuresNameNoAddress() {
        QFETCH(QString, how);
        auto client = makeClient();
        client->setUploadTimeouts(300ms, 10s);
        if (how == "403")
            storageBackEnd->enqueue("PUT", putRoute,
                                    StandInReply::serviceError(403, "SignatureDoesNotMatch", "no"));
        else if (how == "drop")
            storageBackEnd->enqueue("PUT", putRoute, StandInReply::truncatedBody(200, "partial"));
        else if (how == "hold")
            storageBackEnd->enqueue("PUT", putRoute, StandInReply::hold());
        TestSupport::RefusingPort refusing;
        if (how == "refused") {
            QJsonObject presign = storage->nextPresign();
            QJsonObject upload = presign.value("upload").toObject();
            QUrl url(upload.value("url").toString());
            url.setPort(refusing.port());
            upload.insert("url", url.toString(QUrl::FullyEncoded));
            presign.insert("upload", upload);
            auth->backEnd.enqueue("POST", centralRoute, StandInReply::json(200, presign));
        }
        const auto error = uploadError(client->uploadAudio("abc", QStringLiteral("audio/ogg")));
        QVERIFY(error);
        for (const QString& text : {error->errorDescription(), error->technicalDescription()}) {
            QVERIFY2(!text.contains("X-Sig") && !text.contains("secret-signature") &&
                         !text.contains("/oss/upload"),
                     qPrintable(text));
        }
        storageBackEnd->releaseHeld();
    }

    void theSizeLimitHoldsBeforeAnyRequest() {
        auto client = makeClient();
        QCOMPARE(client->maxFileSize(), qint64(52428800));
        const auto error =
            uploadError(client->uploadAudio(QByteArray(52428801, 'x'), QStringLiteral("audio/ogg")));
        QCOMPARE(*error, TempOSSError::fileTooLarge(52428800));
        QCOMPARE(error->errorDescription(), QStringLiteral("File too large. Maximum size is 50 MB"));
        QCOMPARE(presigns(), 0);
        QCOMPARE(region->failureCount(), 0);
        TestSupport::await(client->uploadAudio(QByteArray(52428800, 'x'), QStringLiteral("audio/ogg")), 60s);
        QCOMPARE(storage->uploads().first().body.size(), 52428800);
    }

    void contentTypesOutsideAudioAreRefused_data() {
        QTest::addColumn<QString>("type");
        QTest::newRow("capital A") << "Audio/ogg";
        QTest::newRow("video") << "video/mp4";
        QTest::newRow("image") << "image/png";
    }

    void contentTypesOutsideAudioAreRefused() {
        QFETCH(QString, type);
        auto client = makeClient();
        QCOMPARE(*uploadError(client->uploadAudio("x", type)), TempOSSError::unsupportedContentType(type));
        QCOMPARE(auth->backEnd.requests().size(), 0);
    }

    void aPutOurTokenCancelledIsNeitherRepeatedNorReported() {
        auto client = makeClient();
        TestSupport::await(client->prefetchPresignedURL(QStringLiteral("audio/ogg"), 10, 0));
        storageBackEnd->enqueue("PUT", putRoute, StandInReply::hold());
        CommonKit::CancellationSource cancel;
        QObject::connect(storageBackEnd.get(), &StandInBackEnd::requestReceived, storageBackEnd.get(),
                         [cancel](const auto&) { cancel.cancel(); });
        const auto error = uploadError(
            client->uploadAudio(QByteArray(10, 'd'), QStringLiteral("audio/ogg"), {}, cancel.token()));
        QCOMPARE(error->kind(), TempOSSError::Kind::networkError);
        QVERIFY(wrappedURLError(*error)->isCancelled());
        QCOMPARE(puts(), 1);
        QCOMPARE(presigns(), 1);
        QCOMPARE(region->failureCount(), 0);
    }

    void aPutThatTimedOutIsRetriedAndReported() {
        auto client = makeClient();
        client->setUploadTimeouts(300ms, 10s);
        TestSupport::await(client->prefetchPresignedURL(QStringLiteral("audio/ogg"), 10, 0));
        storageBackEnd->enqueue("PUT", putRoute, StandInReply::hold());
        storageBackEnd->enqueue("PUT", putRoute, StandInReply::hold());
        const auto error = uploadError(client->uploadAudio(QByteArray(10, 'e'), QStringLiteral("audio/ogg")));
        QCOMPARE(error->kind(), TempOSSError::Kind::networkError);
        QVERIFY(wrappedURLError(*error)->isTimedOut());
        QCOMPARE(puts(), 2);
        QCOMPARE(presigns(), 2);
        QCOMPARE(region->failureCount(), 1);
        storageBackEnd->releaseHeld();
    }

    void aPutTricklingPastItsTransferLimitTimesOut() {
        auto client = makeClient();
        client->setUploadTimeouts(5s, 400ms);
        storageBackEnd->enqueue("PUT", putRoute, StandInReply::trickle(200, QByteArray(200, ' '), 1, 20ms));
        const auto error = uploadError(client->uploadAudio(QByteArray(10, 'f'), QStringLiteral("audio/ogg")));
        QVERIFY(wrappedURLError(*error)->isTimedOut());
        QCOMPARE(puts(), 1);
    }

    void signedHeadersKeepTheirContentType() {
        storage->setSignedHeaders({{QStringLiteral("content-type"), QStringLiteral("audio/x-signed")},
                                   {QStringLiteral("x-oss-meta"), QStringLiteral("m")}});
        auto client = makeClient();
        TestSupport::await(client->uploadAudio("xyz", QStringLiteral("audio/ogg")));
        const auto put = storage->uploads().first();
        QCOMPARE(put.header("Content-Type"), QByteArray("audio/x-signed"));
        QCOMPARE(put.header("x-oss-meta"), QByteArray("m"));
    }

    void theCacheAtItsEdges_data() {
        QTest::addColumn<double>("age");
        QTest::addColumn<double>("lifetimeLeft");
        QTest::addColumn<bool>("used");
        QTest::addColumn<QString>("reason");
        QTest::newRow("aged 1800 s") << 1800.0 << 3600.0 << false << "age_expired";
        QTest::newRow("aged 1799.9 s, 121 s left") << 1799.9 << 121.0 << true << QString();
        QTest::newRow("120 s left") << 10.0 << 120.0 << false << "expiry_unsafe";
        QTest::newRow("stamped in the future") << -50.0 << 600.0 << true << QString();
    }

    void theCacheAtItsEdges() {
        QFETCH(double, age);
        QFETCH(double, lifetimeLeft);
        QFETCH(bool, used);
        QFETCH(QString, reason);
        auto client = makeClient(false, true);
        const qint64 prefetchAt = clock.unixSeconds();
        storage->setExpiresAt(
            [prefetchAt, age, lifetimeLeft] { return qint64(prefetchAt + age + lifetimeLeft); });
        TestSupport::await(client->prefetchPresignedURL(QStringLiteral("audio/ogg"), 10, 0));
        QVERIFY(client->presignedURLCache().entry());
        clock.advance(age);
        TestSupport::await(client->uploadAudio("xyz", QStringLiteral("audio/ogg")));
        QCOMPARE(presigns(), used ? 1 : 2);
        QCOMPARE(StandInObjectStorage::keyOf(storage->uploads().first()), used ? 1 : 2);
        if (!reason.isEmpty())
            QVERIFY(log->saw("Presign cache miss stage=upload reason=" + reason));
        QVERIFY(!client->presignedURLCache().entry());
        storage->setExpiresAt([] { return QDateTime::currentSecsSinceEpoch() + 3600; });
    }

    void aDictationStartPrefetchWantsItsLifetime_data() {
        QTest::addColumn<double>("lifetimeLeft");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<int>("requests");
        QTest::newRow("729 s left") << 729.0 << 609.0 << 0;
        QTest::newRow("728 s left") << 728.0 << 609.0 << 1;
        QTest::newRow("a negative minimum counts as 0") << 121.0 << -5.0 << 0;
    }

    void aDictationStartPrefetchWantsItsLifetime() {
        QFETCH(double, lifetimeLeft);
        QFETCH(double, minimum);
        QFETCH(int, requests);
        auto client = makeClient(false, true);
        const qint64 at = clock.unixSeconds();
        storage->setExpiresAt([at, lifetimeLeft] { return qint64(at + lifetimeLeft); });
        TestSupport::await(client->prefetchPresignedURL(QStringLiteral("audio/ogg"), 10, 0));
        storage->setExpiresAt([] { return QDateTime::currentSecsSinceEpoch() + 3600; });
        TestSupport::await(client->prefetchPresignedURL(QStringLiteral("audio/ogg"), 10, minimum));
        QCOMPARE(presigns(), 1 + requests);
        if (requests)
            QVERIFY(log->saw("required_lifetime_s=609 safety_margin_s=120 minimum_reusable_lifetime_s=729"));
        else
            QVERIFY(log->saw("Presign cache hit stage=prefetch"));
    }

    void aConfigureWhileThePresignStallsDropsIt() {
        auto client = makeClient();
        auth->backEnd.enqueue("POST", centralRoute, StandInReply::hold());
        auto prefetch = client->prefetchPresignedURL(QStringLiteral("audio/ogg"), 10, 0);
        QVERIFY(auth->backEnd.waitForRequests(centralRoute, 1));
        client->configure(tokens.provider());
        auth->backEnd.releaseHeld(centralRoute);
        TestSupport::await(std::move(prefetch));
        QVERIFY(!client->presignedURLCache().entry());
        QVERIFY(log->saw("Presign prefetch discarded stage=prefetch reason=cache_cleared region="));
    }

    void aConfigureWhileTheContextIsBuiltSendsNothing() {
        auto client = makeClient();
        auto release = std::make_shared<CommonKit::Completion<bool>>();
        client->configure([release, this]() -> QCoro::Task<QString> {
            co_await CommonKit::awaitCompletion(release);
            co_return QString(tokens.token);
        });
        auto prefetch = client->prefetchPresignedURL(QStringLiteral("audio/ogg"), 10, 0);
        client->configureAcceleratedBaseURLProvider({});
        release->resolve(true);
        TestSupport::await(std::move(prefetch));
        QCOMPARE(presigns(), 0);
        QVERIFY(log->saw("Presign prefetch discarded stage=prefetch reason=cache_cleared_before_request"));
    }

    void aClientDeletedMidPrefetchEndsItQuietly_data() {
        QTest::addColumn<bool>("whileThePresignStalls");
        QTest::newRow("while its token is resolved") << false;
        QTest::newRow("while the presign stalls") << true;
    }

    void aClientDeletedMidPrefetchEndsItQuietly() {
        QFETCH(bool, whileThePresignStalls);
        auto client = makeClient();
        auto release = std::make_shared<CommonKit::Completion<bool>>();
        if (whileThePresignStalls)
            auth->backEnd.enqueue("POST", centralRoute, StandInReply::hold());
        else
            client->configure([release, this]() -> QCoro::Task<QString> {
                co_await CommonKit::awaitCompletion(release);
                co_return QString(tokens.token);
            });
        const int linesBefore = log->lines.size();
        auto prefetch = client->prefetchPresignedURL(QStringLiteral("audio/ogg"), 10, 0);
        if (whileThePresignStalls)
            QVERIFY(auth->backEnd.waitForRequests(centralRoute, 1));
        client.reset();
        if (whileThePresignStalls)
            auth->backEnd.releaseHeld(centralRoute);
        else
            release->resolve(true);
        TestSupport::await(std::move(prefetch));
        QCOMPARE(presigns(), whileThePresignStalls ? 1 : 0);
        // Neither a failure nor a stored entry is logged for a client that is gone.
        const QStringList after = log->lines.mid(linesBefore);
        QVERIFY(after.filter(QStringLiteral("Presign prefetch")).isEmpty());
    }

    void aClientDeletedWhileItsUploadPresignStallsFailsTheUpload() {
        auto client = makeClient();
        auth->backEnd.enqueue("POST", centralRoute, StandInReply::hold());
        const qint64 failuresBefore = region->failureCount();
        auto upload = client->uploadAudio(QByteArray(10, 'd'), QStringLiteral("audio/ogg"));
        QVERIFY(auth->backEnd.waitForRequests(centralRoute, 1));
        client.reset();
        auth->backEnd.releaseHeld(centralRoute);
        const auto error = uploadError(std::move(upload));
        QVERIFY(error);
        QCOMPARE(error->kind(), TempOSSError::Kind::networkError);
        QCOMPARE(puts(), 0);
        // Our own ending is no network failure of the region.
        QCOMPARE(region->failureCount(), failuresBefore);
    }

    void twoPrefetchesOfOneScopeMakeOneRequest() {
        auto client = makeClient();
        auth->backEnd.enqueue("POST", centralRoute, StandInReply::hold());
        auto first = client->prefetchPresignedURL(QStringLiteral("audio/ogg"), 10, 0);
        QVERIFY(auth->backEnd.waitForRequests(centralRoute, 1));
        TestSupport::await(client->prefetchPresignedURL(QStringLiteral("audio/ogg"), 10, 0));
        auth->backEnd.releaseHeld(centralRoute);
        TestSupport::await(std::move(first));
        QCOMPARE(presigns(), 1);
        QVERIFY(log->saw("Presign prefetch skipped stage=prefetch reason=in_flight"));
        QVERIFY(client->presignedURLCache().entry());
        QVERIFY(!client->presignedURLCache().inFlightScope());
    }

    void aFailedPrefetchLeavesNoMark() {
        auto client = makeClient();
        auth->backEnd.enqueue("POST", centralRoute, StandInReply::serviceError(500, "x", "down"));
        TestSupport::await(client->prefetchPresignedURL(QStringLiteral("audio/ogg"), 10, 0));
        QVERIFY(log->saw("Presign prefetch failed stage=prefetch region="));
        QVERIFY(log->saw("error=server_500"));
        QVERIFY(!client->presignedURLCache().inFlightScope());
        TestSupport::await(client->prefetchPresignedURL(QStringLiteral("audio/ogg"), 10, 0));
        QCOMPARE(presigns(), 2);
    }

    void aSuccessfulUploadPrefetchesTheNextAddress_data() {
        QTest::addColumn<bool>("prefetchAfterUpload");
        QTest::newRow("shared client") << true;
        QTest::newRow("feedback's own client") << false;
    }

    void aSuccessfulUploadPrefetchesTheNextAddress() {
        QFETCH(bool, prefetchAfterUpload);
        auto client = makeClient(prefetchAfterUpload);
        TestSupport::await(client->uploadAudio(QByteArray(77, 'g'), QStringLiteral("audio/ogg")));
        QTest::qWait(200);
        QCOMPARE(presigns(), prefetchAfterUpload ? 2 : 1);
        QCOMPARE(client->presignedURLCache().entry().has_value(), prefetchAfterUpload);
        if (prefetchAfterUpload)
            QCOMPARE(auth->backEnd.requests(centralRoute).at(1).jsonBody().value("file_size").toInt(), 77);
    }

    void workerOutcomes_data() {
        QTest::addColumn<QString>("worker");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<int>("centralRequests");
        QTest::newRow("worker answers") << "ok" << QString() << 0;
        QTest::newRow("worker 500") << "500"
                                    << "reason=http_500 action=fallback_central" << 1;
        QTest::newRow("worker garbage") << "garbage"
                                        << "reason=decode_error action=fallback_central" << 1;
        QTest::newRow("worker timed out") << "hold"
                                          << "reason=url_error_-1001 action=fallback_central" << 1;
        QTest::newRow("worker 401") << "401" << QString() << 0;
    }

    void workerOutcomes() {
        QFETCH(QString, worker);
        QFETCH(QString, reason);
        QFETCH(int, centralRequests);
        StandInBackEnd accelerated;
        if (worker == "ok")
            storage->servePresign(accelerated, workerRoute);
        else if (worker == "500")
            accelerated.enqueue("POST", workerRoute, StandInReply::serviceError(500, "x", "down"));
        else if (worker == "garbage")
            accelerated.enqueue("POST", workerRoute, StandInReply::garbageBody());
        else if (worker == "hold")
            accelerated.enqueue("POST", workerRoute, StandInReply::hold());
        else
            accelerated.enqueue("POST", workerRoute, StandInReply::serviceError(401, "x", "no"));
        auto client = makeClient();
        // Short only where the worker never answers: a loaded machine must not turn an answer into a
        // time-out.
        client->setPresignTimeout(worker == "hold" ? 300ms : 10s);
        client->configureAcceleratedBaseURL(accelerated.baseUrl());
        if (worker == "401") {
            QCOMPARE(*uploadError(client->uploadAudio("abc", QStringLiteral("audio/ogg"))),
                     TempOSSError::unauthorized());
        } else {
            const auto result = TestSupport::await(client->uploadAudio("abc", QStringLiteral("audio/ogg")));
            QCOMPARE(result.presignSource, std::optional(worker == "ok" ? TempOSSPresignSource::worker
                                                                        : TempOSSPresignSource::central));
        }
        QCOMPARE(presigns(), centralRequests);
        QCOMPARE(accelerated.requests(workerRoute).first().jsonBody(),
                 QJsonObject({{"content_type", "audio/ogg"}}));
        if (!reason.isEmpty())
            QVERIFY(log->saw(reason));
        accelerated.releaseHeld();
    }

    void scopes() {
        auto client = makeClient();
        // Two tokens with the same seven claims share a scope; an unreadable token is keyed by its hash.
        const auto first = JWTDecoder::decodeAccessToken(jwt(claims("j1")));
        const auto second = JWTDecoder::decodeAccessToken(jwt(claims("j2")));
        QCOMPARE(TempOSSClient::makeAuthScopeKey(jwt(claims("j1")), first),
                 TempOSSClient::makeAuthScopeKey(jwt(claims("j2")), second));
        QCOMPARE(TempOSSClient::makeAuthScopeKey("x", first),
                 QStringLiteral("jwt|user-1|access|mac|org.orvo|api|none"));
        QCOMPARE(TempOSSClient::makeAuthScopeKey("opaque-token", std::nullopt),
                 "opaque|" + TempOSSClient::sha256Hex("opaque-token").left(16));
        QCOMPARE(TempOSSClient::canonicalURLString(QUrl("https://h.example.org/api/")),
                 TempOSSClient::canonicalURLString(QUrl("https://h.example.org/api")));
        QVERIFY(TempOSSClient::canonicalURLString(QUrl("https://h.example.org/API")) !=
                TempOSSClient::canonicalURLString(QUrl("https://h.example.org/api")));

        // A cached address of another scope is not used.
        TestSupport::await(client->prefetchPresignedURL(QStringLiteral("audio/ogg"), 10, 0));
        TestSupport::await(client->uploadAudio("abc", QStringLiteral("audio/wav")));
        QVERIFY(log->saw("Presign cache miss stage=upload reason=scope_mismatch"));
        QCOMPARE(presigns(), 2);
    }

    void notConfiguredAsksForNoToken() {
        AuthClient bare(std::make_shared<TokenStorage>(testKeychain("bare")), PowSolver(10), auth->network);
        TempOSSClient client(bare, *region, auth->network, false);
        CountingTokens counting;
        client.configure(counting.provider());
        QCOMPARE(*uploadError(client.uploadAudio("abc", QStringLiteral("audio/ogg"))),
                 TempOSSError::notConfigured());
        QCOMPARE(counting.calls, 0);
    }

    void presignFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<bool>("reported");
        QTest::newRow("413") << 413 << QByteArray() << "file_too_large" << false;
        QTest::newRow("500") << 500 << QByteArray(R"({"error":{"code":"c","type":"t","message":"Oops"}})")
                             << "server_500" << false;
        QTest::newRow("200 garbage") << 200 << QByteArray("{") << "invalid_response" << false;
        QTest::newRow("200 expiry as text")
            << 200
            << QJsonDocument(
                   QJsonObject{
                       {"object_key", "k"},
                       {"upload", QJsonObject{{"url", "http://h/u"}, {"method", "PUT"}, {"expires_at", "1"}}},
                       {"download", QJsonObject{{"url", "http://h/d"}, {"expires_at", 1}}}})
                   .toJson()
            << "invalid_response" << false;
    }

    void presignFailures() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, summary);
        QFETCH(bool, reported);
        auth->backEnd.enqueue("POST", centralRoute, StandInReply::bytes(status, body, "application/json"));
        auto client = makeClient();
        const auto error = uploadError(client->uploadAudio("abc", QStringLiteral("audio/ogg")));
        QCOMPARE(TempOSSLogFields::privacySafeErrorSummary(std::make_exception_ptr(*error)), summary);
        QCOMPARE(region->failureCount(), reported ? 1 : 0);
        QCOMPARE(puts(), 0);
        if (status == 413)
            QCOMPARE(error->maxSize(), qint64(52428800));
    }

    void classifiers_data() {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<bool>("retryable");
        QTest::addColumn<bool>("network");
        const auto wrapped = [](URLError error) {
            return std::make_exception_ptr(TempOSSError::networkError(std::make_exception_ptr(error)));
        };
        QTest::newRow("upload failed")
            << std::make_exception_ptr(TempOSSError::uploadFailed("x")) << true << true;
        QTest::newRow("network error")
            << wrapped(URLError(QNetworkReply::RemoteHostClosedError)) << true << true;
        QTest::newRow("network error, our cancellation") << wrapped(URLError::cancelled()) << false << false;
        QTest::newRow("server error")
            << std::make_exception_ptr(TempOSSError::serverError(500, "x")) << false << false;
        QTest::newRow("invalid response")
            << std::make_exception_ptr(TempOSSError::invalidResponse()) << false << false;
        QTest::newRow("URL time-out")
            << std::make_exception_ptr(URLError(QNetworkReply::TimeoutError)) << true << true;
        QTest::newRow("URL refused") << std::make_exception_ptr(
                                            URLError(QNetworkReply::ConnectionRefusedError))
                                     << true << false;
        QTest::newRow("URL cancelled") << std::make_exception_ptr(URLError::cancelled()) << false << false;
        QTest::newRow("other") << std::make_exception_ptr(std::runtime_error("x")) << false << false;
    }

    void classifiers() {
        QFETCH(std::exception_ptr, error);
        QFETCH(bool, retryable);
        QFETCH(bool, network);
        QCOMPARE(TempOSSClient::isUploadRetryableAfterCachedPresign(error), retryable);
        QCOMPARE(TempOSSClient::isNetworkError(error), network);
    }

    void extensions_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("extension");
        QTest::newRow("ogg") << "audio/ogg"
                             << "ogg";
        QTest::newRow("upper case listed") << "AUDIO/MPEG"
                                           << "mp3";
        QTest::newRow("x-wav") << "audio/x-wav"
                               << "wav";
        QTest::newRow("unlisted keeps case") << "audio/FLAC"
                                             << "FLAC";
        QTest::newRow("parameters") << "audio/opus; rate=48000"
                                    << "opus; rate=48000";
        QTest::newRow("empty") << ""
                               << "bin";
        QTest::newRow("lone slash") << "/"
                                    << "bin";
    }

    void extensions() {
        QFETCH(QString, type);
        QFETCH(QString, extension);
        QCOMPARE(TempOSSClient::extensionForContentType(type), extension);
    }

    void sanitizing() {
        QCOMPARE(TempOSSLogFields::sanitizeLogField("audio/ogg; codecs=opus"),
                 QStringLiteral("audio/ogg__codecs_opus"));
        QCOMPARE(TempOSSLogFields::sanitizeLogField(QString::fromUtf8("语音/é")),
                 QString::fromUtf8("语音/é"));
        QCOMPARE(TempOSSLogFields::sanitizeLogField(QString(100, 'a')).size(), 80);
    }

    void models() {
        const PresignedURLRequest bare{"audio/ogg", 5, std::nullopt, std::nullopt};
        QCOMPARE(bare.toJson(), QJsonObject({{"content_type", "audio/ogg"}, {"file_size", 5}}));
        QCOMPARE(WorkerPresignRequest{"audio/ogg"}.toJson(), QJsonObject({{"content_type", "audio/ogg"}}));
        const QByteArray reply =
            QJsonDocument(QJsonObject{{"object_key", "k"},
                                      {"extra", 1},
                                      {"upload", QJsonObject{{"url", "http://h/u"},
                                                             {"method", "PUT"},
                                                             {"expires_at", 5},
                                                             {"headers", QJsonValue::Null}}},
                                      {"download", QJsonObject{{"url", "http://h/d"},
                                                               {"expires_at", 6},
                                                               {"domestic_url", "http://dom/d"}}}})
                .toJson();
        const auto decoded = decodeJson<PresignedURLResponse>(reply, "r");
        QVERIFY(!decoded.upload.headers);
        QCOMPARE(decoded.accessURL(), QUrl("http://dom/d"));
        QCOMPARE(TempOSSError::fileTooLarge(1048575).errorDescription(),
                 QStringLiteral("File too large. Maximum size is 0 MB"));
        QCOMPARE(TempOSSError::fileTooLarge(3145727).errorDescription(),
                 QStringLiteral("File too large. Maximum size is 2 MB"));
        const auto network = TempOSSError::networkError(std::make_exception_ptr(URLError::cancelled()));
        QVERIFY(!(network == network));
        QVERIFY(TempOSSError::unauthorized() == TempOSSError::unauthorized());
    }
};

ORVO_TEST_MAIN(tst_TempOSSClient)
#include "tst_TempOSSClient.moc"
