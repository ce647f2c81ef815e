#include <TessimarCore/Services/Audio/AudioDeviceManager.h>
#include <TestSupport/PulseTestSources.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

using namespace TessimarCore;
using Reason = AudioInputResolutionReason;

Q_DECLARE_METATYPE(TessimarCore::AudioInputLidState)
Q_DECLARE_METATYPE(TessimarCore::AudioInputResolutionReason)

namespace {

AudioInputDevice device(std::uint32_t id, const QString& uid, std::optional<std::uint32_t> transport,
                        const QString& name = QString()) {
    return AudioInputDevice::make(id, name.isEmpty() ? uid : name, uid, false, false, false, transport);
}

const AudioInputDevice builtInMic = device(1, QStringLiteral("builtin"), transportBuiltIn);
const AudioInputDevice headset = device(2, QStringLiteral("headset"), transportBluetooth);
const AudioInputDevice usbMic = device(3, QStringLiteral("usb-b"), transportUSB);
const AudioInputDevice usbMic2 = device(4, QStringLiteral("usb-a"), transportUSB);

bool lists(const AudioDeviceManager& manager, const QString& uid) {
    const auto& list = manager.availableDevices();
    return std::any_of(list.begin(), list.end(), [&](const auto& d) { return d.uid == uid; });
}

QString lidRoot(const QString& state) {
    const QString root = TestSupport::scratchPath(QStringLiteral("proc-") + state);
    if (state != QLatin1String("none")) {
        QDir().mkpath(root + QStringLiteral("/acpi/button/lid/LID0"));
        QFile file(root + QStringLiteral("/acpi/button/lid/LID0/state"));
        file.open(QIODevice::WriteOnly);
        file.write(("state:      " + state + "\n").toUtf8());
    }
    return root;
}

} // namespace

class tst_AudioDeviceManager : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void resolvesTheRecordingInput_data() {
        QTest::addColumn<QString>("preference");
        QTest::addColumn<std::vector<AudioInputDevice>>("devices");
        QTest::addColumn<std::optional<AudioInputDevice>>("systemDefault");
        QTest::addColumn<AudioInputLidState>("lid");
        QTest::addColumn<int>("expectedID"); // -1: no result
        QTest::addColumn<Reason>("reason");
        QTest::addColumn<bool>("avoidedDefault");

        using Devices = std::vector<AudioInputDevice>;
        const auto open = AudioInputLidState::open;
        const auto closed = AudioInputLidState::closed;
        const Devices all{AudioInputDevice::systemDefault(), builtInMic, headset, usbMic};
        QTest::newRow("explicit present, even Bluetooth")
            << "headset" << all << std::optional(usbMic) << open << 2 << Reason::explicitDevice << false;
        QTest::newRow("system default usable") << "system_default" << all << std::optional(usbMic) << open
                                               << 3 << Reason::systemDefaultUsable << false;
        QTest::newRow("empty preference is the default")
            << "" << all << std::optional(usbMic) << open << 3 << Reason::systemDefaultUsable << false;
        QTest::newRow("Bluetooth default avoided")
            << "system_default" << all << std::optional(headset) << open << 1
            << Reason::avoidedBluetoothSystemDefault << true;
        QTest::newRow("explicit missing, Bluetooth default, built-in present")
            << "gone" << all << std::optional(headset) << open << 1 << Reason::explicitDeviceMissing << true;
        QTest::newRow("Bluetooth default without built-in")
            << "system_default" << Devices{headset, usbMic} << std::optional(headset)
            << AudioInputLidState::unknown << 2 << Reason::bluetoothSystemDefaultWithoutBuiltInFallback
            << false;
        QTest::newRow("no default") << "system_default" << all << std::optional<AudioInputDevice>() << open
                                    << -1 << Reason::systemDefaultUsable << false;
        QTest::newRow("unknown transport named like AirPods counts as Bluetooth")
            << "system_default"
            << Devices{builtInMic, device(9, QStringLiteral("x"), std::nullopt, QStringLiteral("My AIRPODS"))}
            << std::optional(device(9, QStringLiteral("x"), std::nullopt, QStringLiteral("My AIRPODS")))
            << open << 1 << Reason::avoidedBluetoothSystemDefault << true;
        QTest::newRow("known USB transport named headset is not Bluetooth")
            << "system_default"
            << Devices{builtInMic,
                       device(8, QStringLiteral("h"), transportUSB, QStringLiteral("USB Headset"))}
            << std::optional(device(8, QStringLiteral("h"), transportUSB, QStringLiteral("USB Headset")))
            << open << 8 << Reason::systemDefaultUsable << false;
        QTest::newRow("lid closed, only built-in")
            << "system_default" << Devices{builtInMic} << std::optional(builtInMic) << closed << -1
            << Reason::systemDefaultUsable << false;
        QTest::newRow("lid open, only built-in")
            << "system_default" << Devices{builtInMic} << std::optional(builtInMic) << open << 1
            << Reason::systemDefaultUsable << false;
        QTest::newRow("lid closed, Bluetooth default and USB")
            << "system_default" << Devices{builtInMic, headset, usbMic} << std::optional(headset) << closed
            << 3 << Reason::clamshellFallback << false;
        QTest::newRow("lid closed, USB default")
            << "system_default" << Devices{builtInMic, headset, usbMic} << std::optional(usbMic) << closed
            << 3 << Reason::systemDefaultUsable << false;
        QTest::newRow("lid closed, smaller UID wins")
            << "system_default" << Devices{usbMic, usbMic2, builtInMic} << std::optional(builtInMic) << closed
            << 4 << Reason::clamshellFallback << false;
        QTest::newRow("lid closed, explicit built-in")
            << "builtin" << Devices{builtInMic, usbMic} << std::optional(builtInMic) << closed << 3
            << Reason::clamshellFallback << false;
        QTest::newRow("lid closed, explicit missing")
            << "gone" << Devices{builtInMic, usbMic, usbMic2} << std::optional(builtInMic) << closed << 4
            << Reason::explicitDeviceMissingClamshellFallback << false;
        QTest::newRow("lid closed, explicit missing, open-lid rules agree")
            << "gone" << Devices{builtInMic, usbMic} << std::optional(usbMic) << closed << 3
            << Reason::explicitDeviceMissing << false;
        QTest::newRow("lid closed, explicit external")
            << "headset" << Devices{builtInMic, headset, usbMic} << std::optional(usbMic) << closed << 2
            << Reason::explicitDevice << false;
    }

    void resolvesTheRecordingInput() {
        QFETCH(QString, preference);
        QFETCH(std::vector<AudioInputDevice>, devices);
        QFETCH(std::optional<AudioInputDevice>, systemDefault);
        QFETCH(AudioInputLidState, lid);
        QFETCH(int, expectedID);
        QFETCH(Reason, reason);
        QFETCH(bool, avoidedDefault);
        const auto resolution =
            AudioDeviceManager::resolveEffectiveInputDevice(preference, devices, systemDefault, lid);
        QCOMPARE(resolution.has_value(), expectedID >= 0);
        if (!resolution)
            return;
        QCOMPARE(int(resolution->device.id), expectedID);
        QCOMPARE(rawValue(resolution->reason), rawValue(reason));
        QCOMPARE(resolution->systemDefault, systemDefault);
        QCOMPARE(resolution->avoidedBluetoothDevice.has_value(), avoidedDefault);
        if (avoidedDefault)
            QCOMPARE(resolution->avoidedBluetoothDevice, systemDefault);
        const auto prepared = AudioDeviceManager::resolvePreparedInput(preference, QUuid::createUuid(),
                                                                       devices, systemDefault, lid);
        QCOMPARE(prepared->selectedPreferenceKind, AudioDeviceManager::isExplicitPreference(preference)
                                                       ? AudioInputSelectionPreferenceKind::explicitDevice
                                                       : AudioInputSelectionPreferenceKind::systemDefault);
        QCOMPARE(prepared->transportClass, transportClassOf(resolution->device.transportType));
    }

    void transportCodesDecideTheFlags() {
        const auto named = AudioInputDevice::make(5, QStringLiteral("MacBook Pro Microphone"),
                                                  QStringLiteral("m"), false, false, false, std::nullopt);
        QVERIFY(AudioDeviceManager::isBuiltInInput(named));
        const auto external = AudioInputDevice::make(5, QStringLiteral("MacBook Pro Microphone"),
                                                     QStringLiteral("m"), true, true, true, transportUSB);
        QVERIFY(!external.isBluetooth && !external.isBuiltIn && external.hasKnownTransport);
        QVERIFY(!AudioDeviceManager::isBuiltInInput(external));
        QCOMPARE(transportClassOf(transportBluetoothLE), AudioInputTransportClass::bluetoothLE);
        QCOMPARE(transportClassOf(0u), AudioInputTransportClass::unknown);
        QCOMPARE(transportClassOf(transportVirtual), AudioInputTransportClass::external);

        PulseSourceInfo source;
        source.deviceAPI = QStringLiteral("bluez");
        QCOMPARE(AudioDeviceManager::transportTypeFromSource(source), std::optional(transportBluetooth));
        source.bluetoothProfile = QStringLiteral("bap_duplex");
        QCOMPARE(AudioDeviceManager::transportTypeFromSource(source), std::optional(transportBluetoothLE));
        source = {};
        source.formFactor = QStringLiteral("internal");
        QCOMPARE(AudioDeviceManager::transportTypeFromSource(source), std::optional(transportBuiltIn));
        source = {};
        source.deviceBus = QStringLiteral("usb");
        QCOMPARE(AudioDeviceManager::transportTypeFromSource(source), std::optional(transportUSB));
        QCOMPARE(AudioDeviceManager::transportTypeFromSource({}), std::nullopt);
    }

    void readsTheLidState_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<AudioInputLidState>("expected");
        QTest::newRow("no lid") << "none" << AudioInputLidState::open;
        QTest::newRow("open") << "open" << AudioInputLidState::open;
        QTest::newRow("closed") << "closed" << AudioInputLidState::closed;
        QTest::newRow("garbage") << "???" << AudioInputLidState::unknown;
    }

    void readsTheLidState() {
        QFETCH(QString, state);
        QFETCH(AudioInputLidState, expected);
        QCOMPARE(currentAudioInputLidState(lidRoot(state)), expected);
    }

    void listsRealSourcesWithoutMonitors() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::PulseAudio);
        auto connection = std::make_shared<PulseAudioConnection>();
        const auto devices = AudioDeviceManager::enumerateAllInputDeviceSnapshots(*connection);
        QVERIFY(std::any_of(devices.begin(), devices.end(),
                            [](const auto& d) { return d.uid == QLatin1String("testmic"); }));
        QVERIFY(std::none_of(devices.begin(), devices.end(),
                             [](const auto& d) { return d.uid.endsWith(QLatin1String(".monitor")); }));
        const auto systemDefault = AudioDeviceManager::readSystemDefaultInputDeviceSnapshot(*connection);
        QVERIFY(systemDefault);
        QCOMPARE(systemDefault->uid, QStringLiteral("testmic"));
        QCOMPARE(systemDefault->name, QStringLiteral("Test_Microphone"));
        QVERIFY(!systemDefault->hasKnownTransport);
        QCOMPARE(AudioDeviceManager::findDeviceID(QStringLiteral("testmic"), *connection),
                 std::optional(systemDefault->id));

        const auto prepared =
            AudioDeviceManager::prepareInput(QStringLiteral("system_default"), QUuid::createUuid(),
                                             *connection, lidRoot(QStringLiteral("open")));
        QVERIFY(prepared);
        QCOMPARE(prepared->deviceUID, QStringLiteral("testmic"));
        QCOMPARE(prepared->resolutionReason, Reason::systemDefaultUsable);
    }

    void seesDevicesAppearAndVanish() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::PulseAudio);
        auto connection = std::make_shared<PulseAudioConnection>();
        AudioDeviceManager manager(connection);
        QCOMPARE(manager.availableDevices().front(), AudioInputDevice::systemDefault());
        QSignalSpy changes(&manager, &AudioDeviceManager::availableDevicesChanged);

        auto microphone = std::make_unique<PulseTestSources::TestMicrophone>(QStringLiteral("appear"));
        QVERIFY(microphone->isLoaded());
        QTRY_VERIFY_WITH_TIMEOUT(lists(manager, microphone->sourceName()), 10000);
        QVERIFY(changes.count() >= 1);
        QVERIFY(!lists(manager, microphone->sinkName() + QStringLiteral(".monitor")));

        const int before = int(changes.count());
        const QString gone = microphone->sourceName();
        microphone->unloadSource();
        QTRY_VERIFY_WITH_TIMEOUT(!lists(manager, gone), 10000);
        QVERIFY(changes.count() > before);
        // An explicit choice that vanished falls back to the default.
        QCOMPARE(rawValue(manager.effectiveInputResolution(gone)->reason),
                 QStringLiteral("explicitDeviceMissing"));
    }

    // The harness's server is shared by every test program running in parallel, so the restart happens
    // on a server of this test's own, with its own socket and runtime folder (PrivateServer).
    void keepsFollowingDevicesAfterTheServerRestarts() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::PulseAudio);
        PulseTestSources::PrivateServer server;
        QVERIFY(server.isRunning());
        AudioDeviceManager manager(std::make_shared<PulseAudioConnection>(server.address()));
        QVERIFY(lists(manager, QStringLiteral("privatemic")));

        QVERIFY(server.restart());
        PulseTestSources::TestMicrophone microphone(QStringLiteral("restart"), server.address());
        QVERIFY(microphone.isLoaded());
        QTRY_VERIFY_WITH_TIMEOUT(lists(manager, microphone.sourceName()), 30000);
        // Only a change event reports this one: the connection is subscribed again.
        const QString gone = microphone.sourceName();
        microphone.unloadSource();
        QTRY_VERIFY_WITH_TIMEOUT(!lists(manager, gone), 30000);
    }
};

ORVO_TEST_MAIN(tst_AudioDeviceManager)
#include "tst_AudioDeviceManager.moc"
