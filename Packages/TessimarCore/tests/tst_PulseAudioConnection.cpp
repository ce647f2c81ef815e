#include <TessimarCore/Services/Audio/PulseAudioConnection.h>
#include <TestSupport/PulseTestSources.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <chrono>
#include <functional>
#include <future>

using namespace TessimarCore;
using namespace PulseTestSources;
using namespace std::chrono_literals;

// Whether a query of the connection got an answer.
using Query = std::function<bool(PulseAudioConnection&, std::chrono::milliseconds)>;
Q_DECLARE_METATYPE(Query)

class tst_PulseAudioConnection : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { ORVO_REQUIRE_SERVICE(TestSupport::Service::PulseAudio); }

    void queryFailsAtOnceWhenTheServerDiesMidQuery_data() {
        QTest::addColumn<Query>("query");
        QTest::newRow("sources") << Query([](PulseAudioConnection& connection, auto timeout) {
            return connection.listSources(timeout).has_value();
        });
        QTest::newRow("default source") << Query([](PulseAudioConnection& connection, auto timeout) {
            return connection.defaultSourceName(timeout).has_value();
        });
        QTest::newRow("default sink") << Query([](PulseAudioConnection& connection, auto timeout) {
            return connection.defaultSinkInfo(timeout).has_value();
        });
    }

    // The pending request is cancelled with the connection: its waiter fails long before its own
    // time-out, and what the request held is freed (LeakSanitizer checks that when the program ends).
    void queryFailsAtOnceWhenTheServerDiesMidQuery() {
        QFETCH(Query, query);
        PrivateServer server;
        QVERIFY(server.isRunning());
        PulseAudioConnection connection(server.address());
        QVERIFY(query(connection, 10s));
        QVERIFY(!awaitsServer(connection));

        server.freeze();
        auto answered = std::async(std::launch::async, [&] { return query(connection, 60s); });
        QTRY_VERIFY_WITH_TIMEOUT(awaitsServer(connection), 10000); // sent, and never answered
        server.kill();
        QCOMPARE(answered.wait_for(30s), std::future_status::ready);
        QVERIFY(!answered.get());
    }

    // The null sink carries no device bus, so it is no Bluetooth output; once no sink is left there is no
    // default one to read.
    void defaultSink() {
        PrivateServer server;
        QVERIFY(server.isRunning());
        PulseAudioConnection connection(server.address());
        const std::optional<PulseSinkInfo> sink = connection.defaultSinkInfo(10s);
        QVERIFY(sink);
        QCOMPARE(sink->name, QStringLiteral("privatesink"));
        QVERIFY(!sink->isBluetooth());

        const QStringList onServer{QStringLiteral("--server=") + server.address(),
                                   QStringLiteral("unload-module")};
        pactl(onServer + QStringList{QStringLiteral("module-remap-source")});
        pactl(onServer + QStringList{QStringLiteral("module-null-sink")});
        QCOMPARE(connection.defaultSinkInfo(10s), std::nullopt);
    }

    void sinkTransport_data() {
        QTest::addColumn<QString>("bus");
        QTest::addColumn<QString>("api");
        QTest::addColumn<bool>("bluetooth");
        QTest::newRow("bluetooth bus") << "bluetooth"
                                       << "" << true;
        QTest::newRow("bluez api") << ""
                                   << "bluez" << true;
        QTest::newRow("usb") << "usb"
                             << "alsa" << false;
        QTest::newRow("no properties") << ""
                                       << "" << false;
    }
    void sinkTransport() {
        QFETCH(QString, bus);
        QFETCH(QString, api);
        PulseSinkInfo sink;
        sink.name = QStringLiteral("sink");
        sink.deviceBus = bus;
        sink.deviceAPI = api;
        QTEST(sink.isBluetooth(), "bluetooth");
    }

    void queriesAnswerAgainOnceTheServerIsBack() {
        PrivateServer server;
        QVERIFY(server.isRunning());
        PulseAudioConnection connection(server.address());
        QCOMPARE(connection.defaultSourceName(10s), std::optional(QStringLiteral("privatemic")));
        QVERIFY(server.restart());
        QTRY_COMPARE_WITH_TIMEOUT(connection.defaultSourceName(10s),
                                  std::optional(QStringLiteral("privatemic")), 30000);
    }
};

ORVO_TEST_MAIN(tst_PulseAudioConnection)
#include "tst_PulseAudioConnection.moc"
