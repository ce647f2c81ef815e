#include <Shared/OutputMute/CallbackEvidence.h>
#include <Shared/OutputMute/RecoveryMuteEventGate.h>
#include <Shared/OutputMute/RouteChangeGate.h>
#include <Shared/OutputMute/RouteEventEvidence.h>
#include <Shared/OutputMute/RouteScopedEventEvidence.h>
#include <TestSupport/TestMain.h>

#include <QTest>

using namespace OrvoKeyboardHelper;
using Profile = RecordingOutputRouteProfile;
using TessimarCore::RecordingOutputDevice;
using TessimarCore::RecordingOutputTransport;

class tst_RecordingOutputGates : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Three callbacks during a pass cost exactly one further pass; a callback after the drain ended
    // starts a new one.
    void routeChangeGate() {
        RouteChangeGate gate;
        QVERIFY(!gate.isActive());
        QVERIFY(gate.begin());
        QVERIFY(!gate.begin());
        QVERIFY(!gate.begin());
        QVERIFY(!gate.begin());
        QVERIFY(gate.isActive());
        QVERIFY(gate.endPass());
        QVERIFY(!gate.endPass());
        QVERIFY(!gate.isActive());
        QVERIFY(gate.begin());
    }

    void evidence() {
        RouteEventEvidence route;
        QCOMPARE(route.revision(), 0u);
        route.markObserved();
        route.markObserved();
        QCOMPARE(route.revision(), 2u);

        RouteScopedEventEvidence scoped;
        const RecordingOutputRouteKey a{QStringLiteral("a"), Profile::standard};
        const RecordingOutputRouteKey aLow{QStringLiteral("a"), Profile::bluetoothClassicLowBandwidth};
        scoped.markObserved(a);
        QCOMPARE(scoped.revision(a), 1u);
        QCOMPARE(scoped.revision(aLow), 0u);

        CallbackEvidence callback;
        QVERIFY(!callback.wasObserved());
        callback.markObserved();
        QVERIFY(callback.wasObserved());
        callback.clear();
        QVERIFY(!callback.wasObserved());
    }

    void recoveryMuteEventGate() {
        RecoveryMuteEventGate gate;
        const RecordingOutputRouteKey key{QStringLiteral("sink"), Profile::standard};
        QVERIFY(!gate.submit({1, key, 0})); // closed
        gate.accept(1);
        QVERIFY(!gate.submit({2, key, 0})); // another generation changes nothing
        QCOMPARE(gate.takeLatest(1), std::nullopt);
        QVERIFY(gate.submit({1, key, 5}));
        QVERIFY(!gate.submit({1, key, 6})); // replaces the waiting event
        QCOMPARE(gate.takeLatest(1), std::optional(RecoveryMuteEvent{1, key, 6}));
        QCOMPARE(gate.takeLatest(1), std::nullopt); // the drain ends
        QVERIFY(gate.submit({1, key, 7}));          // and the next event starts another
        gate.invalidate();
        QCOMPARE(gate.takeLatest(1), std::nullopt);
        QVERIFY(!gate.submit({1, key, 8}));
    }

    void classification_data() {
        QTest::addColumn<int>("transport");
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("alive");   // -1 unreadable
        QTest::addColumn<int>("profile"); // -1 no key
        const int classic = int(RecordingOutputTransport::bluetooth);
        const int le = int(RecordingOutputTransport::bluetoothLE);
        QTest::addRow("Classic at 16 kHz mono is low")
            << classic << 16000.0 << 1 << 1 << int(Profile::bluetoothClassicLowBandwidth);
        QTest::addRow("Classic at exactly 32 kHz stereo is low")
            << classic << 32000.0 << 2 << 1 << int(Profile::bluetoothClassicLowBandwidth);
        QTest::addRow("Classic at 48 kHz mono is low")
            << classic << 48000.0 << 1 << 1 << int(Profile::bluetoothClassicLowBandwidth);
        QTest::addRow("Classic at 48 kHz stereo is high")
            << classic << 48000.0 << 2 << 1 << int(Profile::bluetoothClassicHighBandwidth);
        QTest::addRow("LE at 16 kHz mono is low")
            << le << 16000.0 << 1 << 1 << int(Profile::bluetoothLELowBandwidth);
        QTest::addRow("LE at 48 kHz stereo is high")
            << le << 48000.0 << 2 << 1 << int(Profile::bluetoothLEHighBandwidth);
        QTest::addRow("Bluetooth at rate 0 has no key") << classic << 0.0 << 2 << 1 << -1;
        QTest::addRow("Bluetooth at a NaN rate has no key") << classic << std::nan("") << 2 << 1 << -1;
        QTest::addRow("Bluetooth without channels has no key") << classic << 48000.0 << 0 << 1 << -1;
        QTest::addRow("USB without a rate is standard")
            << int(RecordingOutputTransport::usb) << -1.0 << -1 << 1 << int(Profile::standard);
        QTest::addRow("unreadable liveness still classifies")
            << int(RecordingOutputTransport::pci) << 48000.0 << 2 << -1 << int(Profile::standard);
        QTest::addRow("a dead device has no key")
            << int(RecordingOutputTransport::pci) << 48000.0 << 2 << 0 << -1;
        QTest::addRow("an unknown transport has no key")
            << int(RecordingOutputTransport::unknown) << 48000.0 << 2 << 1 << -1;
        QTest::addRow("an unreadable transport has no key") << -1 << 48000.0 << 2 << 1 << -1;
    }
    void classification() {
        QFETCH(int, transport);
        QFETCH(double, rate);
        QFETCH(int, channels);
        QFETCH(int, alive);
        QFETCH(int, profile);
        RecordingOutputDevice device;
        device.uid = QStringLiteral("output");
        if (transport >= 0)
            device.signature.transport = RecordingOutputTransport(transport);
        if (rate != -1.0)
            device.signature.sampleRate = rate;
        if (channels >= 0)
            device.signature.outputChannels = std::uint32_t(channels);
        if (alive >= 0)
            device.signature.isAlive = alive == 1;
        const auto key = RecordingOutputRouteKey::classify(device);
        QCOMPARE(key.has_value(), profile >= 0);
        if (key)
            QCOMPARE(int(key->profile), profile);
    }
};

ORVO_TEST_MAIN(tst_RecordingOutputGates)
#include "tst_RecordingOutputGates.moc"
