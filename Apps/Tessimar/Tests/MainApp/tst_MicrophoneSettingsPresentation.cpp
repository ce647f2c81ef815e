#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/Audio/AudioInputTransportClass.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <MainApp/Views/Settings/MicrophoneSettingsPresentation.h>

using OrvoKeyboard::MicrophoneSettingsPresentation;
using TessimarCore::AudioInputDevice;
using TessimarCore::AudioInputLidState;
using Devices = std::vector<AudioInputDevice>;

Q_DECLARE_METATYPE(std::vector<TessimarCore::AudioInputDevice>)
Q_DECLARE_METATYPE(std::optional<TessimarCore::AudioInputDevice>)
Q_DECLARE_METATYPE(std::optional<TessimarCore::AudioInputLidState>)

namespace {

AudioInputDevice device(std::uint32_t id, const QString& uid, const QString& name,
                        std::optional<std::uint32_t> transport) {
    return AudioInputDevice::make(id, name, uid, false, false, false, transport);
}

const AudioInputDevice builtIn = device(1, "builtin", "Built-in Microphone", TessimarCore::transportBuiltIn);
const AudioInputDevice headset = device(2, "headset", "Headset", TessimarCore::transportBluetooth);
const AudioInputDevice usb = device(3, "usb-b", "USB Microphone", TessimarCore::transportUSB);
const AudioInputDevice usb2 = device(4, "usb-a", "Second USB Microphone", TessimarCore::transportUSB);
const AudioInputDevice aggregate =
    device(7, "aggregate", "CADefaultDeviceAggregate-1234-5", TessimarCore::transportVirtual);
// The device manager's list: the pseudo-entry first.
const Devices all{AudioInputDevice::systemDefault(), builtIn, headset, usb};

QString text(const QString& key, const QString& name = {}) {
    return name.isEmpty() ? TessimarCore::LocalizedStrings::localized(key)
                          : TessimarCore::LocalizedStrings::localized(key, {name});
}

} // namespace

// What the microphone row offers and what its caption says, for the stored choice, the devices, the
// system default and the lid.
class tst_MicrophoneSettingsPresentation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void presentation_data() {
        QTest::addColumn<QString>("storedUID");
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<Devices>("devices");
        QTest::addColumn<std::optional<AudioInputDevice>>("systemDefault");
        QTest::addColumn<std::optional<AudioInputLidState>>("lid");
        QTest::addColumn<QString>("selectedUID");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QString>("missingName"); // empty: no extra entry
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("needsAttention");
        const std::optional<AudioInputLidState> open = AudioInputLidState::open;
        const std::optional<AudioInputLidState> closed = AudioInputLidState::closed;
        const std::optional<AudioInputLidState> unknown = AudioInputLidState::unknown;
        const std::optional<AudioInputLidState> notMonitoring;
        const QStringList three{"builtin", "headset", "usb-b"};
        const QString subtitle = text("settings.inputDevice.subtitle");

        QTest::addRow("an empty stored UID acts as the system default")
            << ""
            << "" << all << std::optional(usb) << open << "system_default" << three << ""
            << text("settings.inputDevice.uses %@", usb.name) << false;
        QTest::addRow("not monitoring: the plain subtitle and no resolution")
            << "system_default"
            << "" << all << std::optional(usb) << notMonitoring << "system_default" << three << "" << subtitle
            << false;
        QTest::addRow("an aggregate-named device is never offered, even as the system default")
            << "system_default"
            << "" << Devices{AudioInputDevice::systemDefault(), builtIn, aggregate}
            << std::optional(aggregate) << notMonitoring << "system_default" << QStringList{"builtin"} << ""
            << subtitle << false;
        QTest::addRow("a stored aggregate device stands in as the disabled extra entry")
            << "aggregate" << aggregate.name << Devices{AudioInputDevice::systemDefault(), builtIn, aggregate}
            << std::optional(builtIn) << notMonitoring << "aggregate" << QStringList{"builtin"}
            << aggregate.name << subtitle << false;
        QTest::addRow("a missing device keeps its stored name")
            << "gone"
            << "Desk Microphone" << all << std::optional(usb) << notMonitoring << "gone" << three
            << "Desk Microphone" << subtitle << false;
        QTest::addRow("a missing device without a stored name")
            << "gone"
            << "" << all << std::optional(usb) << notMonitoring << "gone" << three
            << text("settings.inputDevice.unavailableSelection") << subtitle << false;

        QTest::addRow("a stored device that is present and used")
            << "headset"
            << "Headset" << all << std::optional(usb) << open << "headset" << three << "" << subtitle
            << false;
        QTest::addRow("a usable system default names its device")
            << "system_default"
            << "" << all << std::optional(usb) << open << "system_default" << three << ""
            << text("settings.inputDevice.uses %@", usb.name) << false;
        QTest::addRow("a Bluetooth default is passed over for the built-in microphone")
            << "system_default"
            << "" << all << std::optional(headset) << open << "system_default" << three << ""
            << text("settings.inputDevice.bluetoothPlayback %@", builtIn.name) << false;
        QTest::addRow("a Bluetooth default without a built-in microphone is used")
            << "system_default"
            << "" << Devices{headset, usb} << std::optional(headset) << unknown << "system_default"
            << QStringList{"headset", "usb-b"} << "" << text("settings.inputDevice.uses %@", headset.name)
            << false;
        QTest::addRow("a missing device names the one used instead")
            << "gone"
            << "Desk Microphone" << all << std::optional(headset) << open << "gone" << three
            << "Desk Microphone" << text("settings.inputDevice.missing %@", builtIn.name) << false;
        QTest::addRow("with the lid closed an external microphone is used")
            << "system_default"
            << "" << Devices{builtIn, headset, usb} << std::optional(headset) << closed << "system_default"
            << three << "" << text("settings.inputDevice.closed %@", usb.name) << false;
        QTest::addRow("a missing device with the lid closed")
            << "gone"
            << "" << Devices{builtIn, usb, usb2} << std::optional(builtIn) << closed << "gone"
            << QStringList{"builtin", "usb-b", "usb-a"} << text("settings.inputDevice.unavailableSelection")
            << text("settings.inputDevice.missingClosed %@", usb2.name) << false;

        QTest::addRow("no device with the lid closed")
            << "system_default"
            << "" << Devices{builtIn} << std::optional(builtIn) << closed << "system_default"
            << QStringList{"builtin"} << "" << text("error.clamshellNoAudioInput") << true;
        QTest::addRow("no device with the lid open")
            << "system_default"
            << "" << Devices{AudioInputDevice::systemDefault()} << std::optional<AudioInputDevice>() << open
            << "system_default" << QStringList{} << "" << text("error.noAudioInput") << true;
        QTest::addRow("no device with the lid unknown")
            << "system_default"
            << "" << Devices{AudioInputDevice::systemDefault()} << std::optional<AudioInputDevice>()
            << unknown << "system_default" << QStringList{} << "" << text("error.noAudioInput") << true;
    }
    void presentation() {
        QFETCH(QString, storedUID);
        QFETCH(QString, storedName);
        QFETCH(Devices, devices);
        QFETCH(std::optional<AudioInputDevice>, systemDefault);
        QFETCH(std::optional<AudioInputLidState>, lid);
        QFETCH(QString, selectedUID);
        QFETCH(QStringList, offered);
        QFETCH(QString, missingName);
        QFETCH(QString, caption);
        QFETCH(bool, needsAttention);
        const auto shown =
            MicrophoneSettingsPresentation::make(storedUID, storedName, devices, systemDefault, lid);
        QCOMPARE(shown.selectedUID, selectedUID);
        QStringList uids;
        for (const AudioInputDevice& device : shown.devices)
            uids.append(device.uid);
        QCOMPARE(uids, offered);
        QCOMPARE(shown.missingSelectionName,
                 missingName.isEmpty() ? std::nullopt : std::optional<QString>(missingName));
        QCOMPARE(shown.caption, caption);
        QCOMPARE(shown.needsAttention, needsAttention);
    }

    // The picker's entries: the system default, the devices offered, the disabled stand-in last; the
    // current one is the stored choice.
    void entriesForTheView_data() {
        QTest::addColumn<QString>("storedUID");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QList<bool>>("enabled");
        QTest::addColumn<int>("currentIndex");
        QTest::addRow("the system default")
            << "system_default" << QStringList{"system_default", "builtin", "headset", "usb-b"}
            << QList<bool>{true, true, true, true} << 0;
        QTest::addRow("a device offered")
            << "headset" << QStringList{"system_default", "builtin", "headset", "usb-b"}
            << QList<bool>{true, true, true, true} << 2;
        QTest::addRow("a device that is gone")
            << "gone" << QStringList{"system_default", "builtin", "headset", "usb-b", "gone"}
            << QList<bool>{true, true, true, true, false} << 4;
    }
    void entriesForTheView() {
        QFETCH(QString, storedUID);
        QFETCH(QStringList, entries);
        QFETCH(QList<bool>, enabled);
        QFETCH(int, currentIndex);
        const QVariantMap view = MicrophoneSettingsPresentation::make(storedUID, "Desk Microphone", all,
                                                                      std::optional(usb), std::nullopt)
                                     .toVariantMap();
        QStringList uids;
        QList<bool> enabledEntries;
        for (const QVariant& entry : view.value("entries").toList()) {
            uids.append(entry.toMap().value("uid").toString());
            enabledEntries.append(entry.toMap().value("enabled").toBool());
        }
        QCOMPARE(uids, entries);
        QCOMPARE(enabledEntries, enabled);
        QCOMPARE(view.value("currentIndex").toInt(), currentIndex);
        QCOMPARE(view.value("entries").toList().first().toMap().value("name").toString(),
                 text("settings.inputDevice.systemDefault"));
    }

    // The name stored with a choice: the first real device of the full list with that UID.
    void nameOfChoice_data() {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<Devices>("devices");
        QTest::addColumn<QString>("name");
        QTest::addRow("a device stores its current name") << "usb-b" << all << usb.name;
        QTest::addRow("the system default stores an empty name") << "system_default" << all << "";
        QTest::addRow("of two devices with one UID, the first one's name")
            << "usb-b"
            << Devices{AudioInputDevice::systemDefault(), usb, device(9, "usb-b", "Renamed", std::nullopt)}
            << usb.name;
        QTest::addRow("a device that is gone stores an empty name") << "gone" << all << "";
    }
    void nameOfChoice() {
        QFETCH(QString, uid);
        QFETCH(Devices, devices);
        QFETCH(QString, name);
        QCOMPARE(MicrophoneSettingsPresentation::nameOfChoice(uid, devices), name);
    }
};

ORVO_TEST_MAIN(tst_MicrophoneSettingsPresentation)
#include "tst_MicrophoneSettingsPresentation.moc"
