#include "ServiceFixtures.h"

#include <CommonAuth/CachedRegionResult.h>
#include <CommonAuth/GeoIPResponse.h>
#include <CommonAuth/HTTPRequest.h>
#include <CommonAuth/RegionDetectionClient.h>
#include <CommonKit/DecodingError.h>
#include <TestSupport/Await.h>
#include <TestSupport/RefusingPort.h>
#include <TestSupport/StandInBackEnd.h>
#include <TestSupport/TestMain.h>

#include <QJsonDocument>
#include <QNetworkAccessManager>

using namespace CommonAuth;
using TestSupport::StandInBackEnd;
using TestSupport::StandInReply;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(StorageRegion)
Q_DECLARE_METATYPE(RegionDetectionMethod)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

const QString geoRoute = QStringLiteral("region");
const QString pingRoute = QStringLiteral("/ping");

QUrl pingURL(const StandInBackEnd& backEnd) {
    QUrl url = backEnd.baseUrl();
    url.setPath(pingRoute);
    return url;
}

} // namespace

// Which side of temporary storage to use: location lookup, latency probes, locale; remembered and
// detected again after upload trouble.
class tst_RegionDetection : public QObject {
    Q_OBJECT

    QNetworkAccessManager network;
    StandInBackEnd service;
    StandInBackEnd cnPing;
    StandInBackEnd globalPing;
    std::shared_ptr<LogWatch> log;
    ManualClock clock;
    std::unique_ptr<CommonSettings::UserDefaults> defaults;
    int defaultsIndex = 0;

    std::unique_ptr<RegionDetectionClient> makeClient() {
        defaults = scratchDefaults(QStringLiteral("region-%1").arg(++defaultsIndex));
        auto client = std::make_unique<RegionDetectionClient>(network, *defaults, clock.function());
        client->setCustomBaseURLProvider([this] { return std::optional(service.baseUrl()); });
        client->setEndpoints(
            {{StorageRegion::cn, pingURL(cnPing)}, {StorageRegion::global, pingURL(globalPing)}});
        client->setTimeouts(2s, 2s);
        return client;
    }

    void pingsAnswerAfter(std::chrono::milliseconds cn, std::chrono::milliseconds global) {
        cnPing.setHandler("GET", pingRoute,
                          [cn](const auto&) { return StandInReply::empty(204).withDelay(cn); });
        globalPing.setHandler("GET", pingRoute,
                              [global](const auto&) { return StandInReply::empty(200).withDelay(global); });
    }

private Q_SLOTS:
    void initTestCase() { log = LogWatch::install(); }

    void init() {
        clock = ManualClock{};
        for (auto* backEnd : {&service, &cnPing, &globalPing})
            backEnd->clearRequests();
        service.setHandler("GET", geoRoute, [](const auto&) { return StandInReply::empty(404); });
        pingsAnswerAfter(0ms, 0ms);
    }

    void firstLaunchAnswersByLocaleAndSendsNothing() {
        auto client = makeClient();
        QCOMPARE(client->currentRegion(), defaultStorageRegion());
        QVERIFY(!client->cachedResult());
        QCOMPARE(client->failureCount(), 0);
        QCOMPARE(client->slowUploadCount(), 0);
        QCOMPARE(service.requests().size() + cnPing.requests().size(), 0);
        QCOMPARE(client->geoIPURL(), appendingPath(service.baseUrl(), "region"));
    }

    void locationLookup_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<StorageRegion>("region");
        QTest::addColumn<RegionDetectionMethod>("method");
        QTest::addColumn<QString>("countryCode");
        QTest::newRow("cn, kept as received")
            << R"({"country_code":"cn"})" << StorageRegion::cn << RegionDetectionMethod::geoip << "cn";
        QTest::newRow("US") << R"({"country_code":"US","ip":"1.2.3.4"})" << StorageRegion::global
                            << RegionDetectionMethod::geoip << "US";
        QTest::newRow("empty code: probes")
            << R"({"country_code":""})" << StorageRegion::cn << RegionDetectionMethod::latency << QString();
        QTest::newRow("404: probes") << "404" << StorageRegion::cn << RegionDetectionMethod::latency
                                     << QString();
        QTest::newRow("timed out: probes")
            << "hold" << StorageRegion::cn << RegionDetectionMethod::latency << QString();
    }

    void locationLookup() {
        QFETCH(QString, reply);
        QFETCH(StorageRegion, region);
        QFETCH(RegionDetectionMethod, method);
        QFETCH(QString, countryCode);
        if (reply == "hold")
            service.enqueue("GET", geoRoute, StandInReply::hold());
        else if (reply != "404")
            service.enqueue("GET", geoRoute, StandInReply::bytes(200, reply.toUtf8(), "application/json"));
        pingsAnswerAfter(0ms, 300ms);
        auto client = makeClient();
        client->setTimeouts(300ms, 2s);
        const auto result = TestSupport::await(client->refreshAndWait());
        QCOMPARE(result.region, region);
        QCOMPARE(result.method, method);
        QCOMPARE(result.countryCode.value_or(QString()), countryCode);
        QCOMPARE(result.detectedAt, clock.now);
        QCOMPARE(cnPing.requestCount(pingRoute), method == RegionDetectionMethod::geoip ? 0 : 1);
        // Remembered in memory and in the record.
        QCOMPARE(client->currentRegion(), region);
        QVERIFY(defaults->data(CachedRegionResult::defaultsKey));
        service.releaseHeld();
    }

    void probes_data() {
        QTest::addColumn<QString>("cn");
        QTest::addColumn<QString>("global");
        QTest::addColumn<StorageRegion>("region");
        QTest::addColumn<RegionDetectionMethod>("method");
        QTest::newRow("40 against 200 ms") << "40"
                                           << "200" << StorageRegion::cn << RegionDetectionMethod::latency;
        QTest::newRow("200 against 40 ms") << "200"
                                           << "40" << StorageRegion::global << RegionDetectionMethod::latency;
        QTest::newRow("cn closed") << "closed"
                                   << "40" << StorageRegion::global << RegionDetectionMethod::latency;
        QTest::newRow("global closed") << "40"
                                       << "closed" << StorageRegion::cn << RegionDetectionMethod::latency;
        QTest::newRow("both closed") << "closed"
                                     << "closed" << defaultStorageRegion() << RegionDetectionMethod::fallback;
        QTest::newRow("503 counts as no answer")
            << "503"
            << "40" << StorageRegion::global << RegionDetectionMethod::latency;
    }

    void probes() {
        QFETCH(QString, cn);
        QFETCH(QString, global);
        QFETCH(StorageRegion, region);
        QFETCH(RegionDetectionMethod, method);
        TestSupport::RefusingPort closed;
        const auto endpoint = [&closed](const QString& how, StandInBackEnd& backEnd) {
            if (how == "closed")
                return closed.url(pingRoute);
            if (how == "503")
                backEnd.setHandler("GET", pingRoute, [](const auto&) { return StandInReply::empty(503); });
            else
                backEnd.setHandler("GET", pingRoute, [ms = how.toInt()](const auto&) {
                    return StandInReply::empty(200).withDelay(std::chrono::milliseconds(ms));
                });
            return pingURL(backEnd);
        };
        auto client = makeClient();
        client->setEndpoints({{StorageRegion::cn, endpoint(cn, cnPing)},
                              {StorageRegion::global, endpoint(global, globalPing)}});
        const auto result = TestSupport::await(client->refreshAndWait());
        QCOMPARE(result.region, region);
        QCOMPARE(result.method, method);
        QCOMPARE(result.cnLatencyMs.has_value(), cn != "closed" && cn != "503");
        QCOMPARE(result.globalLatencyMs.has_value(), global != "closed" && global != "503");
        QVERIFY(!result.countryCode);
        if (cn == "503")
            QVERIFY(log->saw("Latency - CN: timeout, Global: "));
    }

    void determineRegion_data() {
        QTest::addColumn<std::optional<qint64>>("cn");
        QTest::addColumn<std::optional<qint64>>("global");
        QTest::addColumn<StorageRegion>("region");
        QTest::addColumn<RegionDetectionMethod>("method");
        using O = std::optional<qint64>;
        QTest::newRow("80 vs 70") << O(80) << O(70) << StorageRegion::cn << RegionDetectionMethod::latency;
        QTest::newRow("90 vs 70") << O(90) << O(70) << StorageRegion::global
                                  << RegionDetectionMethod::latency;
        QTest::newRow("119 vs 100") << O(119) << O(100) << StorageRegion::cn
                                    << RegionDetectionMethod::latency;
        QTest::newRow("120 vs 100") << O(120) << O(100) << StorageRegion::global
                                    << RegionDetectionMethod::latency;
        QTest::newRow("only global") << O() << O(70) << StorageRegion::global
                                     << RegionDetectionMethod::latency;
        QTest::newRow("only cn") << O(500) << O() << StorageRegion::cn << RegionDetectionMethod::latency;
        QTest::newRow("neither") << O() << O() << defaultStorageRegion() << RegionDetectionMethod::fallback;
        QTest::newRow("both 0 ms") << O(0) << O(0) << defaultStorageRegion() << RegionDetectionMethod::device;
    }

    void determineRegion() {
        QFETCH(std::optional<qint64>, cn);
        QFETCH(std::optional<qint64>, global);
        QFETCH(StorageRegion, region);
        QFETCH(RegionDetectionMethod, method);
        const auto decided = RegionDetectionClient::determineRegion(cn, global);
        QCOMPARE(decided.first, region);
        QCOMPARE(decided.second, method);
    }

    void twoCallersShareOneDetection() {
        service.enqueue("GET", geoRoute,
                        StandInReply::json(200, QJsonObject{{"country_code", "CN"}}).withDelay(100ms));
        auto client = makeClient();
        auto first = client->refreshAndWait();
        auto second = client->refreshAndWait();
        client->refreshInBackground();
        QVERIFY(client->isDetecting());
        const auto a = TestSupport::await(std::move(first));
        const auto b = TestSupport::await(std::move(second));
        QTest::qWait(50);
        QCOMPARE(a.region, StorageRegion::cn);
        QCOMPARE(b.region, StorageRegion::cn);
        QCOMPARE(a.detectedAt, b.detectedAt);
        QCOMPARE(service.requestCount(geoRoute), 1);
        QVERIFY(!client->isDetecting());
    }

    void failuresTriggerOneRedetectionPerCooldown() {
        auto client = makeClient();
        TestSupport::await(client->refreshAndWait());
        QCOMPARE(service.requestCount(geoRoute), 1);
        client->reportFailure();
        client->reportFailure();
        QVERIFY(!client->lastRedetectionTime());
        client->reportFailure();
        QCOMPARE(client->failureCount(), 0);
        QCOMPARE(client->lastRedetectionTime(), std::optional(clock.now));
        // Until the new detection finishes, the locale answers.
        QVERIFY(!client->cachedResult());
        QVERIFY(!defaults->data(CachedRegionResult::defaultsKey));
        QCOMPARE(client->currentRegion(), defaultStorageRegion());
        QVERIFY(service.waitForRequests(geoRoute, 2));
        QTRY_VERIFY(client->cachedResult());

        // Within the cooldown the count grows past the threshold without a detection.
        clock.advance(300);
        for (int i = 0; i < 4; ++i)
            client->reportFailure();
        QCOMPARE(client->failureCount(), 4);
        QTest::qWait(50);
        QCOMPARE(service.requestCount(geoRoute), 2);
        clock.advance(0.001);
        client->reportFailure();
        QCOMPARE(client->failureCount(), 0);
        QVERIFY(service.waitForRequests(geoRoute, 3));
        QTRY_VERIFY(!client->isDetecting());
    }

    void slowUploadsShareTheCooldown() {
        auto client = makeClient();
        client->reportUploadDuration(3.0);
        client->reportUploadDuration(2.9);
        client->reportUploadDuration(3.0);
        QCOMPARE(client->slowUploadCount(), 1);
        QVERIFY(!client->lastRedetectionTime());
        client->reportUploadDuration(3.5);
        QCOMPARE(client->slowUploadCount(), 0);
        QCOMPARE(client->lastRedetectionTime(), std::optional(clock.now));
        QVERIFY(log->saw("Slow upload detected (3.5s). Count: 2/2"));
        QVERIFY(service.waitForRequests(geoRoute, 1));
        QTRY_VERIFY(!client->isDetecting());

        // A failure-driven re-detection waits for the same cooldown, and the other way round.
        clock.advance(200);
        for (int i = 0; i < 3; ++i)
            client->reportFailure();
        QCOMPARE(client->failureCount(), 3);
        clock.advance(101);
        client->reportFailure();
        QCOMPARE(client->failureCount(), 0);
        QVERIFY(service.waitForRequests(geoRoute, 2));
        QTRY_VERIFY(!client->isDetecting());
        client->reportUploadDuration(4);
        client->reportUploadDuration(4);
        QCOMPARE(client->slowUploadCount(), 2);
        QCOMPARE(client->lastRedetectionTime(), std::optional(clock.now));
        client->reportUploadDuration(std::nan(""));
        QCOMPARE(client->slowUploadCount(), 0);
    }

    void aSuccessResetsOnlyTheFailureCount() {
        auto client = makeClient();
        const int before = log->count("Upload success. Resetting failure count.");
        client->reportSuccess();
        QCOMPARE(log->count("Upload success. Resetting failure count."), before);
        client->reportFailure();
        client->reportUploadDuration(5);
        client->reportSuccess();
        QCOMPARE(client->failureCount(), 0);
        QCOMPARE(client->slowUploadCount(), 1);
        QCOMPARE(log->count("Upload success. Resetting failure count."), before + 1);
    }

    void theStoredRecordIsReadBack() {
        auto client = makeClient();
        const QByteArray record =
            R"({"region":"global","method":"latency","cnLatencyMs":180,"globalLatencyMs":95,)"
            R"("detectedAt":12.5,"unknown":1})";
        defaults->set(record, CachedRegionResult::defaultsKey);
        QCOMPARE(client->currentRegion(), StorageRegion::global);
        const auto cached = *client->cachedResult();
        QCOMPARE(cached.method, RegionDetectionMethod::cached);
        QVERIFY(cached.isCached);
        QCOMPARE(cached.cnLatencyMs, std::optional<qint64>(180));
        QVERIFY(!cached.countryCode);
        QCOMPARE(cached.detectedAt, QDateTime(QDate(2001, 1, 1), QTime(0, 0, 12, 500), QTimeZone::utc()));
        // Once in memory, the record is not read again.
        defaults->removeObject(CachedRegionResult::defaultsKey);
        QCOMPARE(client->currentRegion(), StorageRegion::global);
        client->invalidateCache();
        QVERIFY(!client->cachedResult());
    }

    void unreadableRecords_data() {
        QTest::addColumn<QByteArray>("record");
        QTest::newRow("CN") << QByteArray(R"({"region":"CN","method":"latency","detectedAt":1})");
        QTest::newRow("eu") << QByteArray(R"({"region":"eu","method":"latency","detectedAt":1})");
        QTest::newRow("no date") << QByteArray(R"({"region":"cn","method":"latency"})");
        QTest::newRow("fractional latency")
            << QByteArray(R"({"region":"cn","method":"latency","cnLatencyMs":1.5,"detectedAt":1})");
        QTest::newRow("not JSON") << QByteArray("{");
    }

    void unreadableRecords() {
        QFETCH(QByteArray, record);
        auto client = makeClient();
        defaults->set(record, CachedRegionResult::defaultsKey);
        QCOMPARE(client->currentRegion(), defaultStorageRegion());
        QVERIFY(!client->cachedResult());
        QVERIFY(log->saw("Failed to decode cached region: "));
        // The unreadable value stays.
        QVERIFY(defaults->data(CachedRegionResult::defaultsKey));
    }

    void recordsWriteOnlyWhatTheyHave() {
        RegionDetectionResult result;
        result.region = StorageRegion::cn;
        result.method = RegionDetectionMethod::fallback;
        result.detectedAt = QDateTime(QDate(2001, 1, 1), QTime(0, 0, 10), QTimeZone::utc());
        const QJsonObject json = CachedRegionResult::from(result).toJson();
        QCOMPARE(json, QJsonObject({{"region", "cn"}, {"method", "fallback"}, {"detectedAt", 10}}));
        QCOMPARE(CachedRegionResult::fromJson(JsonReader(json)), CachedRegionResult::from(result));
    }

    void geoIPReplies() {
        QCOMPARE(decodeJson<GeoIPResponse>(R"({"country_code":"cn"})", "g"), (GeoIPResponse{"cn", {}, {}}));
        QCOMPARE(decodeJson<GeoIPResponse>("{}", "g"), GeoIPResponse{});
    }

    void localeRule_data() {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("language");
        QTest::addColumn<StorageRegion>("region");
        QTest::newRow("zh_CN") << "zh_CN"
                               << "zh" << StorageRegion::cn;
        QTest::newRow("en_CN") << "en_CN"
                               << "en" << StorageRegion::cn;
        QTest::newRow("zh-Hans_US") << "zh-Hans_US"
                                    << "zh" << StorageRegion::cn;
        QTest::newRow("zh_TW") << "zh_TW"
                               << "zh" << StorageRegion::cn;
        QTest::newRow("en_US") << "en_US"
                               << "en" << StorageRegion::global;
        QTest::newRow("fr_FR") << "fr_FR"
                               << "fr" << StorageRegion::global;
        QTest::newRow("no language") << "_US"
                                     << "" << StorageRegion::global;
    }

    void localeRule() {
        QFETCH(QString, identifier);
        QFETCH(QString, language);
        QFETCH(StorageRegion, region);
        QCOMPARE(storageRegionForLocale(identifier, language), region);
    }

    void rawValues() {
        QCOMPARE(storageRegionFromRawValue("CN"), std::optional<StorageRegion>());
        QCOMPARE(allStorageRegions(), QList<StorageRegion>({StorageRegion::cn, StorageRegion::global}));
        QCOMPARE(regionDetectionMethodFromRawValue("fallback"),
                 std::optional(RegionDetectionMethod::fallback));
        QCOMPARE(regionDetectionMethodFromRawValue("gps"), std::optional<RegionDetectionMethod>());
    }
};

ORVO_TEST_MAIN(tst_RegionDetection)
#include "tst_RegionDetection.moc"
