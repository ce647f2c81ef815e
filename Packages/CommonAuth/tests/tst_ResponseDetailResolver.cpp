#include "ServiceFixtures.h"

#include <CommonAuth/HTTPRequest.h>
#include <CommonAuth/ResponseDetailCapabilityResolver.h>
#include <TestSupport/Await.h>
#include <TestSupport/StandInBackEnd.h>
#include <TestSupport/TestMain.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>

using namespace CommonAuth;
using TestSupport::StandInReply;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(std::optional<BackendResponseDetail>)

namespace {

const QString capabilitiesRoute = QStringLiteral("llm-proxy/v1/capabilities");

StandInReply capabilities(int schema, const QStringList& names, int status = 200) {
    return StandInReply::json(
        status, QJsonObject{{QStringLiteral("schema"), schema},
                            {QStringLiteral("capabilities"), QJsonArray::fromStringList(names)}});
}

} // namespace

// Whether a service understands the minimal response detail, asked once per address and remembered.
class tst_ResponseDetailResolver : public QObject {
    Q_OBJECT

    TestSupport::StandInBackEnd backEnd;
    QNetworkAccessManager network;
    ManualClock clock;

    QUrl capabilityURL() const {
        return ResponseDetailCapabilityResolver::orvoCapabilityURL(backEnd.baseUrl());
    }

    std::unique_ptr<ResponseDetailCapabilityResolver> makeResolver() {
        return std::make_unique<ResponseDetailCapabilityResolver>(
            network, ResponseDetailCapabilityResolver::Options{300, 60}, clock.function());
    }

    bool supports(ResponseDetailCapabilityResolver& resolver, const std::optional<QUrl>& url) {
        return TestSupport::await(resolver.supportsMinimalResponseDetail(url, QStringLiteral("tok")));
    }

private Q_SLOTS:
    void init() {
        backEnd.clearRequests();
        ResponseDetailCapabilityResolver::setPolicyProvider(
            [] { return BackendResponseDetailPolicy::minimal; });
    }

    void probeReplies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<double>("trustedFor");

        const auto body = [](const QJsonObject& object) { return QJsonDocument(object).toJson(); };
        const QJsonArray names{QStringLiteral("other"), QStringLiteral("orvo.response_detail.minimal")};
        QTest::newRow("listed") << 200 << body({{"schema", 1}, {"capabilities", names}}) << true << 300.0;
        QTest::newRow("299 counts") << 299 << body({{"schema", 1}, {"capabilities", names}}) << true << 300.0;
        QTest::newRow("other schema")
            << 200 << body({{"schema", 2}, {"capabilities", names}}) << false << 60.0;
        QTest::newRow("no schema") << 200 << body({{"capabilities", names}}) << false << 60.0;
        QTest::newRow("prefix only") << 200
                                     << body({{"schema", 1},
                                              {"capabilities", QJsonArray{"orvo.response_detail"}}})
                                     << false << 60.0;
        QTest::newRow("other case") << 200
                                    << body({{"schema", 1},
                                             {"capabilities", QJsonArray{"ORVO.RESPONSE_DETAIL.MINIMAL"}}})
                                    << false << 60.0;
        QTest::newRow("300") << 300 << body({{"schema", 1}, {"capabilities", names}}) << false << 60.0;
        QTest::newRow("401") << 401 << body({{"schema", 1}, {"capabilities", names}}) << false << 60.0;
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << false << 60.0;
    }

    void probeReplies() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, supported);
        QFETCH(double, trustedFor);
        backEnd.enqueue("GET", capabilitiesRoute, StandInReply::bytes(status, body, "application/json"));
        auto resolver = makeResolver();
        QCOMPARE(supports(*resolver, capabilityURL()), supported);
        QCOMPARE(backEnd.requestCount(capabilitiesRoute), 1);
        const auto probe = backEnd.requests(capabilitiesRoute).first();
        QCOMPARE(probe.header("Authorization"), QByteArray("Bearer tok"));

        // Trusted until just before its lifetime ends; an entry expiring now counts as expired.
        clock.advance(trustedFor - 0.001);
        QCOMPARE(supports(*resolver, capabilityURL()), supported);
        QCOMPARE(backEnd.requestCount(capabilitiesRoute), 1);
        clock.advance(0.001);
        backEnd.enqueue("GET", capabilitiesRoute,
                        capabilities(1, {ResponseDetailCapabilityResolver::minimalCapability}));
        QVERIFY(supports(*resolver, capabilityURL()));
        QCOMPARE(backEnd.requestCount(capabilitiesRoute), 2);
    }

    void anAbsentAddressIsNeverProbed() {
        auto resolver = makeResolver();
        QVERIFY(!supports(*resolver, std::nullopt));
        QCOMPARE(TestSupport::await(resolver->negotiatedResponseDetail(std::nullopt, "t")),
                 std::optional<BackendResponseDetail>());
        ResponseDetailCapabilityResolver::setPolicyProvider(
            [] { return BackendResponseDetailPolicy::forceDiagnostic; });
        QCOMPARE(TestSupport::await(resolver->negotiatedResponseDetail(std::nullopt, "t")),
                 std::optional(BackendResponseDetail::diagnostic));
        QCOMPARE(backEnd.requests().size(), 0);
    }

    void policies_data() {
        QTest::addColumn<BackendResponseDetailPolicy>("policy");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("markedFirst");
        QTest::addColumn<std::optional<BackendResponseDetail>>("detail");
        QTest::addColumn<int>("probes");
        using P = BackendResponseDetailPolicy;
        using D = BackendResponseDetail;
        QTest::newRow("minimal, listed") << P::minimal << true << false << std::optional(D::minimal) << 1;
        QTest::newRow("minimal, not listed") << P::minimal << false << false << std::optional<D>() << 1;
        QTest::newRow("diagnostic, listed")
            << P::diagnostic << true << false << std::optional(D::diagnostic) << 1;
        QTest::newRow("diagnostic, not listed") << P::diagnostic << false << false << std::optional<D>() << 1;
        QTest::newRow("forced") << P::forceDiagnostic << false << false << std::optional(D::diagnostic) << 0;
        QTest::newRow("forced, marked") << P::forceDiagnostic << true << true << std::optional<D>() << 0;
    }

    void policies() {
        QFETCH(BackendResponseDetailPolicy, policy);
        QFETCH(bool, listed);
        QFETCH(bool, markedFirst);
        QFETCH(std::optional<BackendResponseDetail>, detail);
        QFETCH(int, probes);
        ResponseDetailCapabilityResolver::setPolicyProvider([policy] { return policy; });
        if (probes > 0)
            backEnd.enqueue(
                "GET", capabilitiesRoute,
                capabilities(1, listed ? QStringList{ResponseDetailCapabilityResolver::minimalCapability}
                                       : QStringList{}));
        auto resolver = makeResolver();
        if (markedFirst)
            resolver->markMinimalResponseDetailUnsupported(capabilityURL());
        QCOMPARE(TestSupport::await(resolver->negotiatedResponseDetail(capabilityURL(), "t")), detail);
        QCOMPARE(backEnd.requestCount(capabilitiesRoute), probes);
    }

    void aRejectionWinsOverAProbeInFlight() {
        auto resolver = makeResolver();
        backEnd.enqueue("GET", capabilitiesRoute, StandInReply::hold());
        backEnd.setHandler("GET", capabilitiesRoute, [](const auto&) {
            return capabilities(1, {ResponseDetailCapabilityResolver::minimalCapability});
        });
        auto probe = resolver->supportsMinimalResponseDetail(capabilityURL(), "t");
        QVERIFY(backEnd.waitForRequests(capabilitiesRoute, 1));
        resolver->markMinimalResponseDetailUnsupported(capabilityURL());
        backEnd.releaseHeld(capabilitiesRoute);
        QVERIFY(!TestSupport::await(std::move(probe)));
        // The negative mark stays.
        QVERIFY(!supports(*resolver, capabilityURL()));
        QCOMPARE(backEnd.requestCount(capabilitiesRoute), 1);
        backEnd.setHandler("GET", capabilitiesRoute, {});
    }

    void aProbeOverItsTimeOutIsCachedNegative() {
        auto resolver = makeResolver();
        resolver->setProbeTimeout(0.2);
        backEnd.enqueue("GET", capabilitiesRoute, StandInReply::hold());
        QVERIFY(!supports(*resolver, capabilityURL()));
        QVERIFY(!supports(*resolver, capabilityURL()));
        QCOMPARE(backEnd.requestCount(capabilitiesRoute), 1);
        backEnd.releaseHeld();
    }

    void addressesDifferingInPathOrPortAreSeparate() {
        auto resolver = makeResolver();
        backEnd.setHandler("GET", capabilitiesRoute, [](const auto&) {
            return capabilities(1, {ResponseDetailCapabilityResolver::minimalCapability});
        });
        QVERIFY(supports(*resolver, capabilityURL()));
        QVERIFY(supports(*resolver, capabilityURL()));
        QUrl other = capabilityURL();
        other.setPath(QStringLiteral("/api/internal/v2/llm-proxy/v1/capabilities"));
        QVERIFY(!supports(*resolver, other));
        QUrl otherPort = capabilityURL();
        otherPort.setPort(1);
        QVERIFY(!supports(*resolver, otherPort));
        QCOMPARE(backEnd.requestCount(capabilitiesRoute), 1);
        backEnd.setHandler("GET", capabilitiesRoute, {});
    }

    void anEmptyTokenStillSendsTheScheme() {
        auto resolver = makeResolver();
        backEnd.enqueue("GET", capabilitiesRoute, capabilities(1, {}));
        TestSupport::await(resolver->supportsMinimalResponseDetail(capabilityURL(), QString()));
        // The scheme word goes out with its space; the receiving side trims the trailing blank of a value.
        QVERIFY(backEnd.requests(capabilitiesRoute).first().hasHeader("Authorization"));
        QCOMPARE(backEnd.requests(capabilitiesRoute).first().header("Authorization"), QByteArray("Bearer"));
    }

    void probeTimeout_data() {
        QTest::addColumn<double>("given");
        QTest::addColumn<double>("kept");
        QTest::newRow("zero") << 0.0 << 0.1;
        QTest::newRow("at the floor") << 0.1 << 0.1;
        QTest::newRow("not a number") << std::nan("") << 0.1;
        QTest::newRow("2.5") << 2.5 << 2.5;
    }

    void probeTimeout() {
        QFETCH(double, given);
        QFETCH(double, kept);
        auto resolver = makeResolver();
        QCOMPARE(resolver->probeTimeout(), 1.0);
        resolver->setProbeTimeout(given);
        QCOMPARE(resolver->probeTimeout(), kept);
    }

    void asrCapabilityURL_data() {
        QTest::addColumn<QUrl>("base");
        QTest::addColumn<QString>("capabilities");
        QTest::newRow("secure, capitals") << QUrl("WSS://speech.example.org:8443/asr/stream?x=1#frag")
                                          << "https://speech.example.org:8443/v1/capabilities";
        QTest::newRow("plain") << QUrl("ws://127.0.0.1:9000/asr/stream")
                               << "http://127.0.0.1:9000/v1/capabilities";
        QTest::newRow("https keeps") << QUrl("https://a.example.org/x?y=2")
                                     << "https://a.example.org/v1/capabilities";
    }

    void asrCapabilityURL() {
        QFETCH(QUrl, base);
        QFETCH(QString, capabilities);
        const auto url = ResponseDetailCapabilityResolver::asrCapabilityURL(base);
        QVERIFY(url);
        QCOMPARE(url->toString(), capabilities);
        QVERIFY(!ResponseDetailCapabilityResolver::asrCapabilityURL(QUrl(QStringLiteral("http://[::1"))));
    }

    void orvoCapabilityURLKeepsTheBasePath() {
        QCOMPARE(ResponseDetailCapabilityResolver::orvoCapabilityURL(
                     QUrl("https://h.example.org:444/api/internal/v1"))
                     .toString(),
                 QStringLiteral("https://h.example.org:444/api/internal/v1/llm-proxy/v1/capabilities"));
    }

    void invalidResponseDetailPayloads_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("indicates");
        QTest::newRow("detail error code, capitals")
            << QByteArray(R"({"detail":{"error":{"code":"INVALID_RESPONSE_DETAIL"}}})") << true;
        QTest::newRow("top-level message, mixed case")
            << QByteArray(R"({"message":"the Invalid_Response_Detail was refused"})") << true;
        QTest::newRow("error text") << QByteArray(R"({"error":"invalid_response_detail"})") << true;
        QTest::newRow("error_code") << QByteArray(R"({"error_code":"invalid_response_detail"})") << true;
        QTest::newRow("detail as text") << QByteArray(R"({"detail":"invalid_response_detail"})") << false;
        QTest::newRow("other key of error")
            << QByteArray(R"({"error":{"hint":"invalid_response_detail"}})") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("not JSON") << QByteArray("invalid_response_detail") << false;
        QTest::newRow("array") << QByteArray(R"(["invalid_response_detail"])") << false;
    }

    void invalidResponseDetailPayloads() {
        QFETCH(QByteArray, body);
        QFETCH(bool, indicates);
        QCOMPARE(ResponseDetailCapabilityResolver::errorPayloadIndicatesInvalidResponseDetail(body),
                 indicates);
    }

    void rawValues() {
        QCOMPARE(backendResponseDetailFromRawValue("minimal"), std::optional(BackendResponseDetail::minimal));
        QCOMPARE(backendResponseDetailFromRawValue("Minimal"), std::optional<BackendResponseDetail>());
        QCOMPARE(backendResponseDetailPolicyRawValue(BackendResponseDetailPolicy::forceDiagnostic),
                 QStringLiteral("force_diagnostic"));
        QCOMPARE(allBackendResponseDetailPolicies().size(), 3);
    }
};

ORVO_TEST_MAIN(tst_ResponseDetailResolver)
#include "tst_ResponseDetailResolver.moc"
