#include <Shared/OutputMute/Models/RecordingOutputRouteKey.h>
#include <TessimarCore/Services/Audio/PulseRecordingOutputSystem.h>
#include <TestSupport/PulseTestSources.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <atomic>

using namespace OrvoKeyboardHelper;
using namespace TessimarCore;
using PulseTestSources::PrivateServer;
using Profile = RecordingOutputRouteProfile;
using Transport = RecordingOutputTransport;
using Kind = RecordingOutputLookupResult::Kind;

namespace {

const QString bluetoothAddress = QStringLiteral("00:1A:7D:DA:71:13");

} // namespace

// The output system on a PulseAudio server of the test's own: default sink, mute and sink events are
// server-wide, and other test programs use the shared one.
class tst_PulseRecordingOutputSystem : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateServer> m_server;
    std::unique_ptr<PulseRecordingOutputSystem> m_system;

    QString pactl(QStringList arguments) const {
        return PulseTestSources::pactl(QStringList{QStringLiteral("--server=") + m_server->address()} +
                                       arguments);
    }
    // A null sink with the given properties; its module index.
    QString loadSink(const QString& name, int rate, int channels, const QString& properties = {}) {
        QStringList arguments{"load-module", "module-null-sink", "sink_name=" + name,
                              QStringLiteral("rate=%1").arg(rate),
                              QStringLiteral("channels=%1").arg(channels)};
        if (!properties.isEmpty())
            arguments << "sink_properties='" + properties + "'";
        return pactl(arguments).trimmed();
    }
    RecordingOutputDevice present(const QString& uid) {
        const RecordingOutputLookupResult found = m_system->lookupOutput(uid);
        if (found.kind != Kind::present || !found.device)
            qFatal("no output %s", qPrintable(uid));
        return *found.device;
    }

private Q_SLOTS:
    void init() {
        m_server = std::make_unique<PrivateServer>(true);
        QVERIFY(m_server->isRunning());
        m_system = std::make_unique<PulseRecordingOutputSystem>(
            std::make_shared<PulseAudioConnection>(m_server->address()));
    }
    void cleanup() {
        m_system.reset();
        m_server.reset();
    }

    void classification_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QString>("properties");
        QTest::addColumn<int>("transport");
        QTest::addColumn<std::optional<Profile>>("profile");
        const QString classic = "device.bus=bluetooth device.string=" + bluetoothAddress;
        QTest::addRow("Bluetooth at 16 kHz mono is low bandwidth")
            << 16000 << 1 << classic + " bluetooth.protocol=headset_head_unit" << int(Transport::bluetooth)
            << std::optional(Profile::bluetoothClassicLowBandwidth);
        QTest::addRow("Bluetooth at 32 kHz stereo is low bandwidth")
            << 32000 << 2 << classic << int(Transport::bluetooth)
            << std::optional(Profile::bluetoothClassicLowBandwidth);
        QTest::addRow("Bluetooth at 48 kHz mono is low bandwidth")
            << 48000 << 1 << classic << int(Transport::bluetooth)
            << std::optional(Profile::bluetoothClassicLowBandwidth);
        QTest::addRow("Bluetooth at 48 kHz stereo is high bandwidth")
            << 48000 << 2 << classic + " bluetooth.protocol=a2dp_sink" << int(Transport::bluetooth)
            << std::optional(Profile::bluetoothClassicHighBandwidth);
        QTest::addRow("an LE Audio profile is LE")
            << 48000 << 2 << classic + " bluetooth.protocol=bap_sink" << int(Transport::bluetoothLE)
            << std::optional(Profile::bluetoothLEHighBandwidth);
        QTest::addRow("the LC3 codec is LE")
            << 16000 << 1
            << "device.bus=bluetooth api.bluez5.address=" + bluetoothAddress + " api.bluez5.codec=lc3"
            << int(Transport::bluetoothLE) << std::optional(Profile::bluetoothLELowBandwidth);
        QTest::addRow("a USB sink is standard")
            << 48000 << 2 << "device.bus=usb" << int(Transport::usb) << std::optional(Profile::standard);
        QTest::addRow("an HDMI profile is HDMI")
            << 48000 << 2 << "device.bus=pci device.profile.name=hdmi-stereo" << int(Transport::hdmi)
            << std::optional(Profile::standard);
        QTest::addRow("a null sink is a standard virtual output")
            << 44100 << 2 << QString() << int(Transport::virtualDevice) << std::optional(Profile::standard);
        QTest::addRow("an unknown bus cannot be classified")
            << 48000 << 2 << "device.bus=isa" << int(Transport::unknown) << std::optional<Profile>();
    }
    void classification() {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(QString, properties);
        QFETCH(int, transport);
        QFETCH(std::optional<Profile>, profile);
        QVERIFY(!loadSink("classified", rate, channels, properties).isEmpty());
        const bool bluetooth = properties.contains("bluetooth");
        const RecordingOutputDevice device = present(bluetooth ? "bluez:" + bluetoothAddress : "classified");
        QCOMPARE(device.signature.transport, std::optional(Transport(transport)));
        QCOMPARE(device.signature.sampleRate, std::optional(double(rate)));
        QCOMPARE(device.signature.outputChannels, std::optional(std::uint32_t(channels)));
        QCOMPARE(device.signature.isAlive, std::optional(true));
        const auto key = RecordingOutputRouteKey::classify(device);
        QCOMPARE(key.has_value(), profile.has_value());
        if (key) {
            QCOMPARE(key->profile, *profile);
            QCOMPARE(key->outputUID, device.uid);
        }
    }

    // A profile switch replaces the Bluetooth sink with another at another rate; its UID stays.
    void bluetoothUIDSurvivesAProfileSwitch() {
        const QString properties = "device.bus=bluetooth device.string=" + bluetoothAddress;
        const QString module = loadSink("bluez_sink_a2dp", 48000, 2, properties);
        const RecordingOutputDevice before = present("bluez:" + bluetoothAddress);
        pactl({"unload-module", module});
        QVERIFY(!loadSink("bluez_sink_hfp", 16000, 1, properties).isEmpty());
        const RecordingOutputDevice after = present("bluez:" + bluetoothAddress);
        QVERIFY(after.id != before.id);
        QCOMPARE(after.signature.sampleRate, std::optional(16000.0));
        QCOMPARE(RecordingOutputRouteKey::classify(after)->profile, Profile::bluetoothClassicLowBandwidth);
        QCOMPARE(RecordingOutputRouteKey::classify(before)->profile, Profile::bluetoothClassicHighBandwidth);
    }

    // Each real change of the mute calls back once: writing the state it already has calls nothing.
    void oneMuteCallbackPerChange() {
        const std::optional<RecordingOutputDevice> output = m_system->defaultOutput();
        QVERIFY(output);
        QCOMPARE(output->uid, QStringLiteral("privateoutput"));
        QCOMPARE(m_system->readMute(*output), std::optional(false));
        QCOMPARE(m_system->muteCapability(*output), RecordingOutputMuteCapability::supported);
        std::atomic<int> calls = 0;
        const auto listener = m_system->listenForMuteChange(*output, [&] { ++calls; });
        QVERIFY(listener);

        QVERIFY(m_system->writeMute(true, *output));
        QTRY_COMPARE(calls.load(), 1);
        QCOMPARE(m_system->readMute(*output), std::optional(true));
        pactl({"set-sink-mute", "privateoutput", "1"});
        pactl({"set-sink-mute", "privateoutput", "0"});
        QTRY_COMPARE(calls.load(), 2);
        QCOMPARE(m_system->readMute(*output), std::optional(false));

        // Another sink's mute is not this output's.
        pactl({"set-sink-mute", "privatesink", "1"});
        pactl({"set-sink-mute", "privateoutput", "1"});
        QTRY_COMPARE(calls.load(), 3);

        listener->cancel();
        pactl({"set-sink-mute", "privateoutput", "0"});
        QVERIFY(m_system->readMute(*output) == std::optional(false));
        QCOMPARE(calls.load(), 3);
    }

    void defaultChangesAndUnloadsCallBack() {
        std::atomic<int> defaults = 0, devices = 0, topology = 0;
        const auto defaultListener = m_system->listenForDefaultOutputChange([&] { ++defaults; });
        const auto deviceListener = m_system->listenForDeviceListChange([&] { ++devices; });
        QVERIFY(defaultListener && deviceListener);

        const QString module = loadSink("transient", 48000, 2);
        QTRY_COMPARE(devices.load(), 1);
        const RecordingOutputDevice transient = present("transient");
        const auto topologyListener = m_system->listenForOutputTopologyChange(transient, [&] { ++topology; });
        QVERIFY(topologyListener);

        pactl({"set-default-sink", "transient"});
        QTRY_COMPARE(defaults.load(), 1);
        QCOMPARE(m_system->defaultOutput()->uid, QStringLiteral("transient"));

        pactl({"unload-module", module});
        QTRY_COMPARE(topology.load(), 1);
        QTRY_COMPARE(devices.load(), 2);
        QTRY_COMPARE(defaults.load(), 2); // the server picked another default
        QCOMPARE(m_system->lookupOutput("transient").kind, Kind::absent);
        QCOMPARE(m_system->readMute(transient), std::nullopt);
    }

    void aMuteChangeAfterTheServerCameBackCallsBack_data() {
        QTest::addColumn<bool>("crash");
        QTest::newRow("the server killed") << true;
        QTest::newRow("the server stopped") << false;
    }
    // The server ends (killed as a crash ends it, or stopped as a restart does) and starts again while
    // the system listens: the first mute change on the output it offers then calls back, as every later
    // one does.
    void aMuteChangeAfterTheServerCameBackCallsBack() {
        QFETCH(bool, crash);
        std::atomic<int> devices = 0;
        const auto deviceListener = m_system->listenForDeviceListChange([&] { ++devices; });
        QVERIFY(deviceListener);
        if (crash)
            m_server->kill();
        QVERIFY(m_server->restart());
        // The system heard the server come back.
        QTRY_VERIFY_WITH_TIMEOUT(devices.load() > 0, 30'000);

        const std::optional<RecordingOutputDevice> output = m_system->defaultOutput();
        QVERIFY(output);
        QCOMPARE(output->uid, QStringLiteral("privateoutput"));
        std::atomic<int> calls = 0;
        const auto listener = m_system->listenForMuteChange(*output, [&] { ++calls; });
        QVERIFY(listener);
        QVERIFY(m_system->writeMute(true, *output));
        QTRY_COMPARE(calls.load(), 1);
        pactl({"set-sink-mute", "privateoutput", "0"});
        QTRY_COMPARE(calls.load(), 2);
    }

    void unreachableServerAnswersNothing() {
        PulseRecordingOutputSystem system(
            std::make_shared<PulseAudioConnection>(QStringLiteral("unix:/nonexistent/orvo-pulse")),
            std::chrono::milliseconds(500));
        QCOMPARE(system.defaultOutput(), std::nullopt);
        QCOMPARE(system.lookupOutput("privateoutput").kind, Kind::unknown);
        QVERIFY(!system.listenForDefaultOutputChange([] {}));
    }
};

ORVO_TEST_MAIN(tst_PulseRecordingOutputSystem)
#include "tst_PulseRecordingOutputSystem.moc"
