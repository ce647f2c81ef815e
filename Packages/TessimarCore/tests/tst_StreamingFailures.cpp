#include "StreamingFixture.h"

#include <CommonKit/LogKit.h>
#include <TessimarCore/Services/Streaming/StreamingASRClient.h>
#include <TestSupport/Await.h>
#include <TestSupport/StandInRawWebSocketPeer.h>
#include <TestSupport/StandInSpeechService.h>
#include <TestSupport/TestMain.h>

#include <QJsonArray>
#include <QJsonObject>

using namespace TessimarCore;
using TestSupport::StandInRawWebSocketPeer;
using TestSupport::StandInReply;
using TestSupport::StandInSpeechService;
using Action = StandInSpeechService::Action;
using namespace std::chrono_literals;

namespace {

void serveMinimalDetail(StandInSpeechService& speech) {
    speech.backEnd().setHandler("GET", "/v1/capabilities", [](const TestSupport::RecordedRequest&) {
        return StandInReply::json(
            200, QJsonObject{{"schema", 1}, {"capabilities", QJsonArray{"orvo.response_detail.minimal"}}});
    });
}

} // namespace

// How a broken connection reaches the caller: one error event with a stable code.
class tst_StreamingFailures : public StreamingTestCase {
    Q_OBJECT

private Q_SLOTS:

    void closeCodes_data() {
        QTest::addColumn<int>("closeCode");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("4001, the missing-header reason padded") << 4001 << " Missing Authorization header\n"
                                                                << "missing_authorization"
                                                                << "Missing Authorization header";
        QTest::newRow("4001, another reason") << 4001 << " token expired "
                                              << "auth_failed"
                                              << "token expired";
        QTest::newRow("4001, no reason") << 4001 << ""
                                         << "auth_failed"
                                         << "Authentication failed";
        QTest::newRow("4001, blank reason") << 4001 << " \n "
                                            << "auth_failed"
                                            << "Authentication failed";
        QTest::newRow("4001, the header reason in other case") << 4001 << "missing authorization header"
                                                               << "auth_failed"
                                                               << "missing authorization header";
        QTest::newRow("4002") << 4002 << ""
                              << "vendor_connect_failed"
                              << "Vendor connection failed";
        QTest::newRow("4003 with reason") << 4003 << "upstream refused"
                                          << "handshake_failed"
                                          << "upstream refused";
        QTest::newRow("4004") << 4004 << ""
                              << "model_not_found"
                              << "Model not found";
        QTest::newRow("4029") << 4029 << ""
                              << "rate_limited"
                              << "Rate limited";
        QTest::newRow("4005") << 4005 << ""
                              << "ws_close_4005"
                              << "WebSocket closed with code 4005";
        QTest::newRow("1000 before the session finished") << 1000 << ""
                                                          << "ws_close_1000"
                                                          << "WebSocket closed with code 1000";
        QTest::newRow("1011 with reason") << 1011 << "overloaded"
                                          << "ws_close_1011"
                                          << "overloaded";
    }
    void closeCodes() {
        QFETCH(int, closeCode);
        QFETCH(QString, reason);
        QFETCH(QString, code);
        QFETCH(QString, message);
        StandInSpeechService speech;
        speech.on("session.create", {Action::send(StandInSpeechService::ready("s", true))});
        StreamingASRClient client(nullptr);
        EventReader reader = startSession(client, speech.baseUrl());
        QVERIFY(reader.waitForName("ready"));
        speech.perform(0, Action::close(closeCode, reason));
        QVERIFY(reader.waitForEnd());
        QCOMPARE(reader.names(), (QStringList{"ready", code}));
        const auto* error = reader.events().last().as<StreamingASREvent::Error>();
        QCOMPARE(error->message, message);
        QCOMPARE(log->count(QStringLiteral(
                                "Streaming transport failure: phase=active_streaming failure_source=ws_close "
                                "event_code=%1 mapped_error=serverError(%1) close_code=%2")
                                .arg(code)
                                .arg(closeCode)),
                 1);
        QCOMPARE(log->count(QStringLiteral("has_close_reason=true")), reason.trimmed().isEmpty() ? 0 : 1);
        // The reason's text is never logged.
        QVERIFY(reason.trimmed().isEmpty() || !log->lines.join('\n').contains(reason.trimmed()));
    }

    // After the service's session end, or after an error it reported, a close is no further error.
    void expectedCloses_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("after session.finished") << "session.finished" << QStringList{"ready", "finished"};
        QTest::newRow("after a server error") << "error" << QStringList{"ready", "rate_limited"};
    }
    void expectedCloses() {
        QFETCH(QString, before);
        QFETCH(QStringList, names);
        StandInSpeechService speech;
        speech.on("session.create", {Action::send(StandInSpeechService::ready("s", true))});
        StreamingASRClient client(nullptr);
        EventReader reader = startSession(client, speech.baseUrl());
        QVERIFY(reader.waitForName("ready"));
        speech.perform(0, Action::send(StandInSpeechService::message(
                              before, {{"code", "rate_limited"}, {"message", "slow down"}})));
        speech.perform(0, Action::close(4029));
        QVERIFY(reader.waitForEnd());
        QCOMPARE(reader.names(), names);
        QCOMPARE(log->count(QStringLiteral("Streaming transport failure")), 0);
    }

    void droppedOrRefusedIsADisconnect_data() {
        QTest::addColumn<QString>("failure");
        QTest::newRow("TCP dropped while streaming") << "drop";
        QTest::newRow("TCP dropped before streaming") << "drop early";
        QTest::newRow("upgrade refused with 401") << "401";
        QTest::newRow("upgrade refused with 403") << "403";
    }
    // No close frame came, whatever Qt reports as its close code: "ws_disconnect", never "ws_close_1000".
    void droppedOrRefusedIsADisconnect() {
        QFETCH(QString, failure);
        StandInSpeechService speech;
        speech.on("session.create", {Action::send(StandInSpeechService::ready("s", true))});
        StandInRawWebSocketPeer peer;
        const bool refused = failure.size() == 3;
        if (refused)
            peer.refuseUpgrades(failure.toInt());
        StreamingASRClient client(nullptr);
        TestSupport::await(client.connect(refused ? peer.baseUrl() : speech.baseUrl(), std::nullopt, 2,
                                          std::nullopt, fixedToken()));
        QStringList expected{"ws_disconnect"};
        if (failure == QLatin1String("drop early")) {
            QVERIFY(speech.waitForConnections(1));
            speech.perform(0, Action::drop());
        } else if (refused) {
            QVERIFY(peer.waitForConnections(1));
            QVERIFY(QTest::qWaitFor([&] { return !peer.connection(0).open; }, 10000));
        }
        EventReader reader(TestSupport::await(
            client.startStreaming(std::nullopt, std::nullopt, std::nullopt, chunkStream())));
        if (failure == QLatin1String("drop")) {
            QVERIFY(reader.waitForName("ready"));
            speech.perform(0, Action::drop());
            expected.prepend("ready");
        }
        QVERIFY(reader.waitForEnd());
        QCOMPARE(reader.names(), expected);
        QVERIFY(!reader.events().last().as<StreamingASREvent::Error>()->message.isEmpty());
        QCOMPARE(log->count(QStringLiteral("failure_source=receive_error event_code=ws_disconnect "
                                           "mapped_error=unexpectedDisconnect")),
                 1);
    }

    // A peer that never answers a ping: one "ws_ping_timeout", and the keep-alive stops there.
    void withheldPongs() {
        StandInRawWebSocketPeer peer;
        StreamingASRClient::Timing timing;
        timing.pingInterval = 50ms;
        timing.pongWait = 100ms;
        StreamingASRClient client(nullptr, timing);
        EventReader reader = startSession(client, peer.baseUrl());
        QVERIFY(reader.waitForName("ws_ping_timeout"));
        QVERIFY(client.metrics().connectionDead);
        // Several more ping cycles' worth of time: nothing further.
        QTest::qWait(600);
        QCOMPARE(reader.errorCodes(), QStringList{"ws_ping_timeout"});
        QCOMPARE(peer.connection(0).count(9), 1);
        QCOMPARE(log->count(QStringLiteral("Ping timeout (0.1s) — connection dead")), 1);
        QCOMPARE(log->count(QStringLiteral("failure_source=ping_timeout event_code=ws_ping_timeout")), 1);
    }

    void responseDetailRejection_data() {
        QTest::addColumn<bool>("detailRequested");
        QTest::addColumn<bool>("afterReady");
        QTest::addColumn<int>("closeCode");
        QTest::addColumn<bool>("marked");
        QTest::newRow("4003 before ready") << true << false << 4003 << true;
        QTest::newRow("4000 before ready") << true << false << 4000 << true;
        QTest::newRow("4003 after ready") << true << true << 4003 << false;
        QTest::newRow("1011 before ready") << true << false << 1011 << false;
        QTest::newRow("no detail requested") << false << false << 4003 << false;
    }
    // A close of 4000 or more before "session.ready" on a session that asked for a response detail marks
    // the resolver first, then the error goes out; the next connection asks for no detail.
    void responseDetailRejection() {
        QFETCH(bool, detailRequested);
        QFETCH(bool, afterReady);
        QFETCH(int, closeCode);
        QFETCH(bool, marked);
        StandInSpeechService speech;
        if (detailRequested)
            serveMinimalDetail(speech);
        if (afterReady)
            speech.on("session.create",
                      {Action::send(StandInSpeechService::ready("s", true)), Action::close(closeCode)});
        else
            speech.on("session.create", {Action::close(closeCode, QStringLiteral("no such detail"))});
        auto resolver = std::make_shared<ProbingDetailResolver>();
        resolver->markGate = std::make_shared<CommonKit::Completion<bool>>();
        StreamingASRClient client(resolver);
        TestSupport::await(client.connect(speech.baseUrl(), std::nullopt, 2, std::nullopt, fixedToken()));
        EventReader reader(TestSupport::await(client.startStreaming(std::nullopt, std::nullopt, std::nullopt,
                                                                    chunkStream())),
                           resolver->journal);
        QVERIFY(speech.waitForFrames(0, "session.create"));
        QCOMPARE(speech.connection(0).frames.first().json().contains("response_detail"), detailRequested);
        if (marked) {
            QVERIFY(QTest::qWaitFor([&] { return !speech.connection(0).open; }, 10000));
            QTest::qWait(20);
            QVERIFY(reader.events().isEmpty());
            resolver->markGate->resolve(true);
        }
        QVERIFY(reader.waitForEnd());
        const QString code = closeCode == 4003 ? QStringLiteral("handshake_failed")
                                               : QStringLiteral("ws_close_%1").arg(closeCode);
        QCOMPARE(reader.errorCodes(), QStringList{code});
        const QString capabilities =
            QStringLiteral("http://127.0.0.1:%1/v1/capabilities").arg(speech.backEnd().port());
        QStringList journal{QStringLiteral("negotiate ") + capabilities};
        if (marked)
            journal << QStringLiteral("mark ") + capabilities;
        if (afterReady)
            journal << QStringLiteral("event ready");
        journal << QStringLiteral("event ") + code;
        QCOMPARE(*resolver->journal, journal);

        resolver->markGate.reset();
        speech.clearScript();
        EventReader second = startSession(client, speech.baseUrl());
        QVERIFY(speech.waitForFrames(1, "session.create"));
        QCOMPARE(speech.connection(1).frames.first().json().contains("response_detail"),
                 detailRequested && !marked);
    }

    // The service's own error naming the response detail turns the detail off the same way.
    void responseDetailErrorMessage() {
        StandInSpeechService speech;
        serveMinimalDetail(speech);
        speech.on("session.create",
                  {Action::send(StandInSpeechService::message(
                      "error", {{"code", "bad_request"}, {"message", "Invalid_Response_Detail: minimal"}}))});
        auto resolver = std::make_shared<ProbingDetailResolver>();
        StreamingASRClient client(resolver);
        TestSupport::await(client.connect(speech.baseUrl(), std::nullopt, 2, std::nullopt, fixedToken()));
        EventReader reader(TestSupport::await(client.startStreaming(std::nullopt, std::nullopt, std::nullopt,
                                                                    chunkStream())),
                           resolver->journal);
        QVERIFY(reader.waitForName("bad_request"));
        QCOMPARE(resolver->journal->size(), 3);
        QVERIFY(resolver->journal->at(1).startsWith(QStringLiteral("mark ")));
        QCOMPARE(log->count(QStringLiteral("Server error: code=bad_request messageLength=32")), 1);
    }
};

ORVO_TEST_MAIN(tst_StreamingFailures)
#include "tst_StreamingFailures.moc"
