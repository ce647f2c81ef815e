#include "AuthHarness.h"
#include "ServiceFixtures.h"

#include <CommonAuth/ASRClient.h>
#include <CommonAuth/ASRError.h>
#include <CommonAuth/ASRProviderTranscribeRequest.h>
#include <CommonAuth/ASRTranscribeRequest.h>
#include <CommonKit/DecodingError.h>
#include <TestSupport/Await.h>
#include <TestSupport/StandInBackEnd.h>
#include <TestSupport/StandInObjectStorage.h>
#include <TestSupport/TestMain.h>

#include <QJsonArray>
#include <QJsonDocument>

using namespace CommonAuth;
using TestSupport::StandInBackEnd;
using TestSupport::StandInObjectStorage;
using TestSupport::StandInReply;

namespace {

const QString transcribeRoute = QStringLiteral("asr/transcribe");
const QString providersRoute = QStringLiteral("asr/providers");

QJsonObject transcription(const QJsonValue& refined = QJsonValue::Undefined) {
    QJsonObject reply{{"transcription", "raw secret speech"},
                      {"usage", QJsonObject{{"asr_tokens", 1}, {"refine_tokens", 2}, {"total_tokens", 3}}}};
    if (!refined.isUndefined())
        reply.insert("refined_text", refined);
    return reply;
}

const auto errorOf = [](QCoro::Task<ASRTranscribeResponse> task) {
    return TestSupport::awaitError<ASRError>(std::move(task));
};

} // namespace

Q_DECLARE_METATYPE(ASRError)

// The batch speech service: transcription by address, by uploaded bytes, and the provider list.
class tst_ASRClient : public QObject {
    Q_OBJECT

    std::unique_ptr<AuthHarness> auth;
    std::shared_ptr<LogWatch> log;
    std::unique_ptr<StandInBackEnd> storageBackEnd;
    std::unique_ptr<StandInObjectStorage> storage;
    std::unique_ptr<CommonSettings::UserDefaults> defaults;
    std::unique_ptr<RegionDetectionClient> region;
    std::unique_ptr<TempOSSClient> uploads;
    CountingTokens tokens;

    std::unique_ptr<ASRClient> makeClient() {
        auto client = std::make_unique<ASRClient>(*auth->client, *uploads, auth->network);
        client->configure(tokens.provider());
        return client;
    }

private Q_SLOTS:
    void initTestCase() {
        log = LogWatch::install();
        auth = std::make_unique<AuthHarness>(QStringLiteral("asr"));
        auth->signIn(3600);
        storageBackEnd = std::make_unique<StandInBackEnd>();
        storage = std::make_unique<StandInObjectStorage>(*storageBackEnd);
        storage->servePresign(auth->backEnd, QStringLiteral("temp-oss/presigned"));
        defaults = scratchDefaults(QStringLiteral("asr-region"));
        region = std::make_unique<RegionDetectionClient>(auth->network, *defaults);
        uploads = std::make_unique<TempOSSClient>(*auth->client, *region, auth->network, false);
        uploads->configure(tokens.provider());
    }

    void init() { auth->backEnd.clearRequests(); }

    void cleanupTestCase() {
        QCOMPARE(log->linesHolding({tokens.token, "raw secret speech", StandInObjectStorage::signature(1),
                                    StandInObjectStorage::signature(2), "storage.example.org"}),
                 QStringList());
    }

    void transcribeByAddress() {
        auth->backEnd.enqueue("POST", transcribeRoute, StandInReply::json(200, transcription("")));
        auto client = makeClient();
        auto options = ASRTranscribeOptions::providerB();
        options.dictionary = QStringList();
        const auto response =
            TestSupport::await(client->transcribe("https://storage.example.org/a.ogg?X-Sig=s", options));
        QCOMPARE(response.bestText(), QString());
        const auto sent = auth->backEnd.requests(transcribeRoute).first();
        QCOMPARE(sent.jsonBody(), QJsonObject({{"audio_url", "https://storage.example.org/a.ogg?X-Sig=s"},
                                               {"enable_itn", false},
                                               {"refine", true},
                                               {"dictionary", QJsonArray()}}));
        QVERIFY(log->saw("Transcribing audio URL via ASR provider=asr-provider-b"));
        QVERIFY(log->saw("Transcription completed chars=17"));
    }

    void statuses_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<ASRError>("error");
        QTest::addColumn<QString>("logged");
        QTest::newRow("400") << 400 << QByteArray("bad") << ASRError::badRequest("bad")
                             << "Transcription failed status=400 reason=badRequest";
        QTest::newRow("404 without message")
            << 404 << QByteArray() << ASRError::modelNotFound("Unknown error") << QString();
        QTest::newRow("502") << 502 << QByteArray(R"({"error":{"code":"u","type":"t","message":"up"}})")
                             << ASRError::upstreamError("up")
                             << "Transcription failed status=502 reason=upstream";
        QTest::newRow("503") << 503 << QByteArray() << ASRError::serviceUnavailable() << QString();
        QTest::newRow("201") << 201 << QByteArray() << ASRError::serverError(201, "Unknown error")
                             << "Transcription failed status=201 reason=server";
        QTest::newRow("200 without usage") << 200 << QByteArray(R"({"transcription":"x"})")
                                           << ASRError::invalidResponse() << "Failed to decode response: ";
    }

    void statuses() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(ASRError, error);
        QFETCH(QString, logged);
        auth->backEnd.enqueue("POST", transcribeRoute, StandInReply::bytes(status, body, "application/json"));
        auto client = makeClient();
        const auto thrown = errorOf(client->transcribe("https://a/b", ASRTranscribeOptions::defaults()));
        QVERIFY(thrown);
        QVERIFY(*thrown == error);
        if (!logged.isEmpty())
            QVERIFY(log->saw(logged));
    }

    void anUnauthorizedReplyIsResentOnlyWithTheAccountToken() {
        auth->backEnd.enqueue("POST", transcribeRoute, StandInReply::empty(401));
        auto client = makeClient();
        QVERIFY(*errorOf(client->transcribe("https://a/b", ASRTranscribeOptions::defaults())) ==
                ASRError::unauthorized());
        QCOMPARE(auth->backEnd.requestCount(transcribeRoute), 1);

        QPointer<AuthClient> authClient = auth->client.get();
        client->configure(
            [authClient]() -> QCoro::Task<QString> { co_return co_await authClient->getPlatformToken(); });
        auth->backEnd.enqueue("POST", transcribeRoute, StandInReply::empty(401));
        auth->backEnd.enqueue("POST", transcribeRoute, StandInReply::empty(401));
        QVERIFY(*errorOf(client->transcribe("https://a/b", ASRTranscribeOptions::defaults())) ==
                ASRError::unauthorized());
        QCOMPARE(auth->backEnd.requestCount(transcribeRoute), 3);
    }

    void providers() {
        auth->backEnd.enqueue("GET", providersRoute,
                              StandInReply::json(200, QJsonObject{{"providers", QJsonArray{"asr-provider-a"}},
                                                                  {"default", "asr-provider-a"}}));
        auth->backEnd.enqueue("GET", providersRoute, StandInReply::empty(500));
        auto client = makeClient();
        const auto list = TestSupport::await(client->listProviders());
        QCOMPARE(list.defaultProvider, QStringLiteral("asr-provider-a"));
        QVERIFY(!auth->backEnd.requests(providersRoute).first().hasHeader("Authorization"));
        QVERIFY(log->saw(R"(Available providers: ["asr-provider-a"], default: asr-provider-a)"));
        try {
            TestSupport::await(client->listProviders());
            QFAIL("500 should fail");
        } catch (const ASRError& error) {
            QVERIFY(error == ASRError::serverError(500, "Unknown error"));
        }
    }

    void transcribeUploadedAudio() {
        auth->backEnd.enqueue("POST", transcribeRoute, StandInReply::json(200, transcription()));
        auto client = makeClient();
        TestSupport::await(client->transcribeAudio(QByteArray(64, 'o'), "audio/ogg", std::nullopt,
                                                   ASRTranscribeOptions::transcribeOnly()));
        QCOMPARE(storage->uploads().size(), 1);
        const QString sentAddress =
            auth->backEnd.requests(transcribeRoute).first().jsonBody().value("audio_url").toString();
        QVERIFY(sentAddress.contains("/oss/object/"));
        QVERIFY(log->saw("Audio uploaded to TempOSS: bytes=64 region="));
    }

    void uploadFailures_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("description");
        QTest::newRow("refused PUT")
            << "403"
            << "Transcription failed: Upload failed: Upload failed: OSS returned status 403";
        QTest::newRow("video") << "video"
                               << "Unsupported audio format: video/mp4";
    }

    void uploadFailures() {
        QFETCH(QString, how);
        QFETCH(QString, description);
        storageBackEnd->enqueue("PUT", StandInObjectStorage::uploadRoute,
                                StandInReply::serviceError(403, "SignatureDoesNotMatch", "Forbidden"));
        auto client = makeClient();
        const auto error = errorOf(client->transcribeAudio("abc", how == "video" ? "video/mp4" : "audio/ogg",
                                                           std::nullopt, ASRTranscribeOptions::defaults()));
        QCOMPARE(error->errorDescription(), description);
        QCOMPARE(auth->backEnd.requestCount(transcribeRoute), 0);
        if (how == "403")
            QVERIFY(log->saw("Failed to upload audio: Upload failed: OSS returned status 403"));
        else
            storageBackEnd->releaseHeld();
    }

    void providerSpecificCallsAreUnavailable() {
        auto client = makeClient();
        try {
            TestSupport::await(
                client->transcribeWithProvider(ASRProvider::providerA, "u", std::nullopt, false, {}));
            QFAIL("unavailable");
        } catch (const ASRError& error) {
            QCOMPARE(error.errorDescription(),
                     QStringLiteral("Bad request: Provider-specific ASR is unavailable in this build"));
        }
        QCOMPARE(auth->backEnd.requests().size(), 0);
    }

    void notConfiguredAsksForNoToken() {
        AuthClient bare(std::make_shared<TokenStorage>(testKeychain("bare")), PowSolver(10), auth->network);
        ASRClient client(bare, *uploads, auth->network);
        CountingTokens counting;
        client.configure(counting.provider());
        QVERIFY(*errorOf(client.transcribe("u", {})) == ASRError::notConfigured());
        QCOMPARE(counting.calls, 0);
    }

    void models() {
        QCOMPARE(
            ASRTranscribeRequest::make("u", std::nullopt, false, true, std::nullopt, std::nullopt).toJson(),
            QJsonObject({{"audio_url", "u"}, {"enable_itn", false}, {"refine", true}}));
        QCOMPARE(
            ASRProviderTranscribeRequest::forData("QUJD", ASRAudioFormat::oggOpus, "en", true, std::nullopt)
                .toJson(),
            QJsonObject({{"audio_data", "QUJD"},
                         {"audio_format", "ogg_opus"},
                         {"language", "en"},
                         {"include_utterances", true}}));
        QCOMPARE(asrAudioFormatFromRawValue("opus"), std::optional<ASRAudioFormat>());
        QCOMPARE(asrProviderFromRawValue("asr-provider-c"), std::optional<ASRProvider>());
        const auto usage = decodeJson<ASRTranscribeResponse>(
            R"({"transcription":"t","usage":{"asr_seconds":null,"asr_tokens":1,"refine_tokens":0,"total_tokens":1}})",
            "r");
        QVERIFY(!usage.usage.asrSeconds);
        QVERIFY_THROWS_EXCEPTION(
            CommonKit::DecodingError,
            decodeJson<ASRTranscribeResponse>(
                R"({"transcription":"t","usage":{"asr_tokens":1,"refine_tokens":0}})", "r"));
        QVERIFY_THROWS_EXCEPTION(CommonKit::DecodingError,
                                 decodeJson<ASRProvidersResponse>(R"({"providers":[]})", "r"));
        const auto network = ASRError::networkError(nullptr);
        QVERIFY(!(network == network));
        QVERIFY(!(ASRError::badRequest("a") == ASRError::badRequest("b")));
    }
};

ORVO_TEST_MAIN(tst_ASRClient)
#include "tst_ASRClient.moc"
