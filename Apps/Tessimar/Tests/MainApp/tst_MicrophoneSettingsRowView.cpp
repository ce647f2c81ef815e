#include "SettingsCardPreview.h"

#include <CommonSettings/UserDefaults.h>
#include <CommonUI/CommonUI.h>
#include <TessimarCore/Services/Audio/AudioDeviceManager.h>
#include <TessimarCore/Services/Audio/AudioInputTransportClass.h>
#include <TessimarCore/Services/Audio/PulseAudioConnection.h>
#include <TestSupport/PageHarness.h>
#include <TestSupport/PrivateDisplayTestMain.h>
#include <TestSupport/PulseTestSources.h>

#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <MainApp/Views/MainAppViews.h>
#include <MainApp/Views/Settings/MicrophoneSettingsPresentation.h>
#include <MainApp/Views/Settings/MicrophoneSettingsRow.h>

using OrvoKeyboard::MicrophoneSettingsPresentation;
using OrvoKeyboard::MicrophoneSettingsRow;
using TessimarCore::AudioInputDevice;
using TessimarCore::AudioInputLidState;

namespace {

AudioInputDevice device(std::uint32_t id, const QString& uid, const QString& name, std::uint32_t transport) {
    return AudioInputDevice::make(id, name, uid, false, false, false, transport);
}

const AudioInputDevice builtIn = device(1, "builtin", "Built-in Microphone", TessimarCore::transportBuiltIn);
const AudioInputDevice headset = device(2, "headset", "Wireless Headset", TessimarCore::transportBluetooth);
const AudioInputDevice usb = device(3, "usb", "USB Microphone", TessimarCore::transportUSB);
const std::vector<AudioInputDevice> all{AudioInputDevice::systemDefault(), builtIn, headset, usb};

} // namespace

// The microphone row under the page harness: its content in each caption state, and the row over the
// harness's PulseAudio server storing what the user picks.
class tst_MicrophoneSettingsRowView : public QObject {
    Q_OBJECT

    static QString text(TestSupport::PageHarness& page, const QString& name) {
        QQuickItem* item = page.find(name);
        return item ? item->property("text").toString() : QString();
    }

private Q_SLOTS:
    void initTestCase() { CommonUI::registerQmlModule(); }

    void captionStates_data() {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<std::vector<AudioInputDevice>>("devices");
        QTest::addColumn<std::optional<AudioInputDevice>>("systemDefault");
        QTest::addColumn<std::optional<AudioInputLidState>>("lid");
        QTest::addColumn<QString>("pickerText");
        const auto open = std::optional(AudioInputLidState::open);
        const auto closed = std::optional(AudioInputLidState::closed);
        QTest::addRow("subtitle") << "system_default" << all << std::optional(usb)
                                  << std::optional<AudioInputLidState>() << "System Default";
        QTest::addRow("uses") << "system_default" << all << std::optional(usb) << open << "System Default";
        QTest::addRow("bluetoothPlayback")
            << "system_default" << all << std::optional(headset) << open << "System Default";
        QTest::addRow("explicit") << "usb" << all << std::optional(usb) << open << "USB Microphone";
        QTest::addRow("missing") << "gone" << all << std::optional(headset) << open << "Desk Microphone";
        QTest::addRow("closed") << "system_default" << std::vector<AudioInputDevice>{builtIn, headset, usb}
                                << std::optional(headset) << closed << "System Default";
        QTest::addRow("missingClosed") << "gone" << std::vector<AudioInputDevice>{builtIn, usb}
                                       << std::optional(builtIn) << closed << "Desk Microphone";
        QTest::addRow("noAudioInput")
            << "system_default" << std::vector<AudioInputDevice>{AudioInputDevice::systemDefault()}
            << std::optional<AudioInputDevice>() << open << "System Default";
        QTest::addRow("clamshellNoAudioInput") << "system_default" << std::vector<AudioInputDevice>{builtIn}
                                               << std::optional(builtIn) << closed << "System Default";
    }
    void captionStates() {
        QFETCH(QString, uid);
        QFETCH(std::vector<AudioInputDevice>, devices);
        QFETCH(std::optional<AudioInputDevice>, systemDefault);
        QFETCH(std::optional<AudioInputLidState>, lid);
        QFETCH(QString, pickerText);
        const MicrophoneSettingsPresentation presentation = MicrophoneSettingsPresentation::make(
            uid, QStringLiteral("Desk Microphone"), devices, systemDefault, lid);
        TestSupport::PageHarness page =
            settingsCardPreview((QStringLiteral("Settings/MicrophoneSettingsRowContent.qml")),
                                {{QStringLiteral("presentation"), presentation.toVariantMap()},
                                 {QStringLiteral("title"), QStringLiteral("Microphone")}},
                                QSize(600, 70));
        QVERIFY(page.show());
        QCOMPARE(text(page, QStringLiteral("caption")), presentation.caption);
        QCOMPARE(page.find(QStringLiteral("devicePicker"))->property("displayText").toString(), pickerText);
        QVERIFY(
            page.capture(QStringLiteral("MicrophoneRow-") + QString::fromLatin1(QTest::currentDataTag())));
        ORVO_VERIFY_NO_QML_WARNINGS(page);
    }

    // The row over the real device list: picking a device in the picker stores its UID and name.
    void pickingStoresTheChoice() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::PulseAudio);
        TessimarCore::AudioDeviceManager devices(std::make_shared<TessimarCore::PulseAudioConnection>());
        PulseTestSources::TestMicrophone microphone(QStringLiteral("rowview"));
        QVERIFY(microphone.isLoaded());
        const auto defaults = CommonSettings::UserDefaults::suite(QStringLiteral("microphone-row-view"));
        MicrophoneSettingsRow::Collaborators collaborators;
        collaborators.devices = &devices;
        MicrophoneSettingsRow row(
            {{QStringLiteral("OrvoKeyboard.AudioInputDevice"), QStringLiteral("system_default"), *defaults},
             {QStringLiteral("OrvoKeyboard.AudioInputDeviceDisplayName"), QString(), *defaults}},
            std::move(collaborators));
        TestSupport::PageHarness page = settingsCardPreview(
            (QStringLiteral("Settings/MicrophoneSettingsRowView.qml")),
            {{QStringLiteral("row"), QVariant::fromValue<QObject*>(&row)}}, QSize(600, 70));
        QVERIFY(page.show());
        QQuickItem* picker = page.find(QStringLiteral("devicePicker"));
        const auto indexOf = [&] {
            const QVariantList entries = row.presentationMap().value(QStringLiteral("entries")).toList();
            for (qsizetype i = 0; i < entries.size(); ++i)
                if (entries[i].toMap().value(QStringLiteral("uid")).toString() == microphone.sourceName())
                    return int(i);
            return -1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(indexOf() > 0, 10000);
        QVERIFY(QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, indexOf())));
        QCOMPARE(defaults->object(QStringLiteral("OrvoKeyboard.AudioInputDevice")).toString(),
                 microphone.sourceName());
        QVERIFY(!defaults->object(QStringLiteral("OrvoKeyboard.AudioInputDeviceDisplayName"))
                     .toString()
                     .isEmpty());
        QTRY_COMPARE(picker->property("currentIndex").toInt(), indexOf());
        ORVO_VERIFY_NO_QML_WARNINGS(page);
    }
};

int main(int argc, char** argv) {
    return runOnPrivateDisplay<tst_MicrophoneSettingsRowView>(argc, argv);
}
#include "tst_MicrophoneSettingsRowView.moc"
