#include <TessimarCore/Models/LocalizedStrings.h>
#include <TestSupport/TestMain.h>

#include <QTest>

#include <Models/RecordingContextNoticeLifecycle.h>
#include <Models/RecordingContextNoticePolicy.h>
#include <Models/RecordingContextNoticeSanitizer.h>

using namespace OrvoKeyboardHelper;
using TessimarCore::AudioInputResolutionReason;
using TessimarCore::AudioInputSelectionPreferenceKind;
using Kind = RecordingContextNoticeDeviceKind;
using Style = RecordingContextNotice::Style;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

RecordingContextFingerprint fingerprint(const QString& uid) {
    return *RecordingContextFingerprint::make(uid);
}

// One recording's input; the defaults are the system default built-in microphone, no Bluetooth output.
struct Input {
    QString uid = QStringLiteral("builtin-mic");
    std::optional<QString> name = QStringLiteral("Built-in Microphone");
    std::optional<QString> chosenName;
    std::optional<QString> chosenUID;
    Kind kind = Kind::builtIn;
    AudioInputSelectionPreferenceKind selection = AudioInputSelectionPreferenceKind::systemDefault;
    AudioInputResolutionReason reason = AudioInputResolutionReason::systemDefaultUsable;
    RecordingBluetoothOutputContext output = RecordingBluetoothOutputContext::absent();
    // The output other audio could not be paused on.
    std::optional<QString> unpausedOutput;
    // Other audio could not be paused, as the disk that holds the dictations takes no writes.
    std::optional<CommonKit::StorageFault> unwritableDisk;

    AcceptedRecordingInput accepted() const {
        AcceptedRecordingInput input;
        input.operationID = QUuid::createUuid();
        input.displayName = name;
        input.selectedDisplayName = chosenName;
        input.kind = kind;
        input.selection = selection;
        input.reason = reason;
        if (chosenUID)
            input.selectedDeviceFingerprint = fingerprint(*chosenUID);
        input.effectiveDeviceFingerprint = fingerprint(uid);
        input.bluetoothOutput = output;
        if (unpausedOutput)
            input.unpausedOutput = fingerprint(*unpausedOutput);
        input.unwritableDisk = unwritableDisk;
        return input;
    }
};

QString text(const char* key, const QStringList& arguments = {}) {
    return TessimarCore::LocalizedStrings::localized(QString::fromLatin1(key), arguments);
}

// What a notice says, or "" for none.
using Outcome = std::pair<QString, Style>;

} // namespace

Q_DECLARE_METATYPE(QList<Input>)
Q_DECLARE_METATYPE(QList<Outcome>)

// Which microphone notices a run of recordings gets, how device names are cleaned, and how the presented
// notice refuses the late steps of one it replaced.
class tst_RecordingContextNotices : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noticesOverARunOfRecordings_data() {
        QTest::addColumn<QList<Input>>("inputs");
        QTest::addColumn<QList<Outcome>>("outcomes");
        const Outcome none{QString(), Style::informational};
        const auto info = [](QString visible) { return Outcome{std::move(visible), Style::informational}; };
        const auto warning = [](QString visible) {
            return Outcome{std::move(visible), Style::fallbackWarning};
        };

        const Input builtIn;
        Input usb;
        usb.uid = QStringLiteral("usb-mic");
        usb.name = QStringLiteral("USB Mic");
        usb.kind = Kind::usbOrExternal;
        QTest::newRow("built-in twice, then a USB default")
            << QList<Input>{builtIn, builtIn, usb}
            << QList<Outcome>{none, none, info(text("recordingContextNotice.using %@", {"USB Mic"}))};

        Input chosen = usb;
        chosen.selection = AudioInputSelectionPreferenceKind::explicitDevice;
        chosen.reason = AudioInputResolutionReason::explicitDevice;
        chosen.chosenUID = usb.uid;
        chosen.chosenName = usb.name;
        QTest::newRow("an explicit device, once")
            << QList<Input>{chosen, chosen}
            << QList<Outcome>{info(text("recordingContextNotice.using %@", {"USB Mic"})), none};

        Input headset = chosen;
        headset.uid = QStringLiteral("bt-headset");
        headset.name = QStringLiteral("Headset");
        headset.kind = Kind::bluetoothClassic;
        headset.chosenUID = headset.uid;
        headset.output =
            RecordingBluetoothOutputContext::present(fingerprint(QStringLiteral("bt-headset-out")));
        QTest::newRow("Bluetooth accepted")
            << QList<Input>{headset, headset}
            << QList<Outcome>{info(text("recordingContextNotice.bluetoothAccepted %@", {"Headset"})), none};

        Input withHeadphones = builtIn;
        withHeadphones.output =
            RecordingBluetoothOutputContext::present(fingerprint(QStringLiteral("phones-a")));
        Input otherHeadphones = builtIn;
        otherHeadphones.output =
            RecordingBluetoothOutputContext::present(fingerprint(QStringLiteral("phones-b")));
        Input unknownOutput = builtIn;
        unknownOutput.output = RecordingBluetoothOutputContext::unknown();
        const Outcome usingBuiltIn = info(text("recordingContextNotice.using %@", {"Built-in Microphone"}));
        QTest::newRow("Bluetooth output, switched, then unknown")
            << QList<Input>{withHeadphones, otherHeadphones, unknownOutput, unknownOutput}
            << QList<Outcome>{usingBuiltIn, usingBuiltIn, none, none};

        Input avoided = builtIn;
        avoided.reason = AudioInputResolutionReason::avoidedBluetoothSystemDefault;
        Input avoidedNameless = avoided;
        avoidedNameless.name = std::nullopt;
        avoidedNameless.uid = QStringLiteral("other-builtin");
        QTest::newRow("Bluetooth default avoided")
            << QList<Input>{avoided, avoidedNameless}
            << QList<Outcome>{
                   info(text("recordingContextNotice.bluetoothAvoided %@", {"Built-in Microphone"})),
                   info(text("recordingContextNotice.genericBuiltIn"))};

        Input missing = builtIn;
        missing.selection = AudioInputSelectionPreferenceKind::explicitDevice;
        missing.reason = AudioInputResolutionReason::explicitDeviceMissing;
        missing.chosenUID = QStringLiteral("gone-mic");
        missing.chosenName = QStringLiteral("Studio Mic");
        Input missingUnnamed = missing;
        missingUnnamed.chosenName = std::nullopt;
        missingUnnamed.uid = QStringLiteral("second-builtin");
        Input missingNameless = missingUnnamed;
        missingNameless.name = std::nullopt;
        missingNameless.uid = QStringLiteral("third-builtin");
        QTest::newRow("explicit device missing")
            << QList<Input>{missing, missing, missingUnnamed, missingNameless}
            << QList<Outcome>{
                   warning(text("recordingContextNotice.missingNamed %@ %@",
                                {"Studio Mic", "Built-in Microphone"})),
                   none, warning(text("recordingContextNotice.missingGeneric %@", {"Built-in Microphone"})),
                   warning(text("recordingContextNotice.missingGenericDevice"))};

        Input lidClosed = usb;
        lidClosed.reason = AudioInputResolutionReason::clamshellFallback;
        Input lidClosedNameless = lidClosed;
        lidClosedNameless.name = std::nullopt;
        lidClosedNameless.uid = QStringLiteral("usb-2");
        QTest::newRow("closed lid") << QList<Input>{lidClosed, lidClosed, lidClosedNameless}
                                    << QList<Outcome>{
                                           warning(text("recordingContextNotice.clamshell %@", {"USB Mic"})),
                                           none, warning(text("recordingContextNotice.genericExternal"))};

        Input missingLidClosed = usb;
        missingLidClosed.reason = AudioInputResolutionReason::explicitDeviceMissingClamshellFallback;
        QTest::newRow("system default, lid closed and chosen device missing: first is told")
            << QList<Input>{missingLidClosed}
            << QList<Outcome>{warning(text("recordingContextNotice.missingGeneric %@", {"USB Mic"}))};

        Input unknownDevice = builtIn;
        unknownDevice.kind = Kind::unknown;
        unknownDevice.name = std::nullopt;
        unknownDevice.uid = QStringLiteral("virtual");
        QTest::newRow("a change to a nameless unknown device")
            << QList<Input>{builtIn, unknownDevice}
            << QList<Outcome>{none, info(text("recordingContextNotice.genericUnknown"))};

        const Outcome notPaused = warning(text("recordingContextNotice.otherAudioNotPaused"));
        Input onPlatformOutput = builtIn;
        onPlatformOutput.unpausedOutput = QStringLiteral("platform-output");
        Input onOtherOutput = builtIn;
        onOtherOutput.unpausedOutput = QStringLiteral("hdmi-output");
        QTest::newRow("other audio not paused: told once for each output")
            << QList<Input>{onPlatformOutput, onPlatformOutput, onOtherOutput, builtIn, onPlatformOutput}
            << QList<Outcome>{notPaused, none, notPaused, none, none};
        Input chosenOnPlatformOutput = chosen;
        chosenOnPlatformOutput.unpausedOutput = onPlatformOutput.unpausedOutput;
        QTest::newRow("other audio not paused first, the chosen microphone next")
            << QList<Input>{chosenOnPlatformOutput, chosenOnPlatformOutput, chosenOnPlatformOutput}
            << QList<Outcome>{notPaused, info(text("recordingContextNotice.using %@", {"USB Mic"})), none};

        Input onAFullDisk = builtIn;
        onAFullDisk.unwritableDisk = CommonKit::StorageFault::full;
        Input onAReadOnlyDisk = builtIn;
        onAReadOnlyDisk.unwritableDisk = CommonKit::StorageFault::readOnly;
        Input onADeniedFolder = builtIn;
        onADeniedFolder.unwritableDisk = CommonKit::StorageFault::denied;
        Input onAFullDiskUnpaused = onAFullDisk;
        onAFullDiskUnpaused.unpausedOutput = onPlatformOutput.unpausedOutput;
        const Outcome full = warning(text("recordingContextNotice.dataDiskFull"));
        QTest::newRow("a disk that takes no writes: told at every recording, naming the cause")
            << QList<Input>{onAFullDisk, onAFullDisk, builtIn, onAReadOnlyDisk, onADeniedFolder}
            << QList<Outcome>{full, full, none, warning(text("recordingContextNotice.dataDiskReadOnly")),
                              warning(text("recordingContextNotice.dataFolderDenied"))};
        QTest::newRow("a full disk before the output no mute covers")
            << QList<Input>{onAFullDiskUnpaused, onPlatformOutput} << QList<Outcome>{full, notPaused};
    }
    void noticesOverARunOfRecordings() {
        QFETCH(QList<Input>, inputs);
        QFETCH(QList<Outcome>, outcomes);
        RecordingContextNoticePolicy policy;
        for (qsizetype i = 0; i < inputs.size(); ++i) {
            const AcceptedRecordingInput input = inputs[i].accepted();
            const std::optional<RecordingContextNotice> notice = policy.consume(input);
            const QByteArray where = "recording " + QByteArray::number(i + 1);
            if (outcomes[i].first.isEmpty()) {
                QVERIFY2(!notice, where);
                continue;
            }
            QVERIFY2(notice, where);
            QCOMPARE(notice->visibleText, outcomes[i].first);
            QCOMPARE(notice->accessibilityLabel, notice->visibleText);
            QCOMPARE(notice->style, outcomes[i].second);
            QCOMPARE(notice->operationID, input.operationID);
        }
    }

    void deviceNames_data() {
        QTest::addColumn<std::optional<QString>>("name");
        QTest::addColumn<std::optional<QString>>("cleaned");
        const std::optional<QString> none;
        QTest::newRow("absent") << none << none;
        QTest::newRow("only spaces") << std::optional<QString>(QStringLiteral("   ")) << none;
        QTest::newRow("whitespace runs") << std::optional<QString>(QStringLiteral("  Studio\tMic \n"))
                                         << std::optional<QString>(QStringLiteral("Studio Mic"));
        QTest::newRow("control character inside a word")
            << std::optional<QString>(QStringLiteral("Mi\u0007c\u200B One"))
            << std::optional<QString>(QStringLiteral("Mic One"));
        QTest::newRow("control character between spaces")
            << std::optional<QString>(QStringLiteral("A \u0001 B"))
            << std::optional<QString>(QStringLiteral("A B"));
        QTest::newRow("100 characters keep 80") << std::optional<QString>(QString(100, QLatin1Char('m')))
                                                << std::optional<QString>(QString(80, QLatin1Char('m')));
        const QString accented = QStringLiteral("e\u0301").repeated(90);
        QTest::newRow("80 characters, not code units")
            << std::optional<QString>(accented) << std::optional<QString>(accented.left(160));
    }
    void deviceNames() {
        QFETCH(std::optional<QString>, name);
        QTEST(RecordingContextNoticeSanitizer::deviceName(name), "cleaned");
    }

    void fingerprints() {
        QVERIFY(!RecordingContextFingerprint::make(QString()));
        const auto first = RecordingContextFingerprint::make(QStringLiteral("alsa_input.usb-1"));
        QVERIFY(first);
        QCOMPARE(first->digest.size(), 32);
        QCOMPARE(RecordingContextFingerprint::make(QStringLiteral("alsa_input.usb-1")), first);
        QVERIFY(RecordingContextFingerprint::make(QStringLiteral("alsa_input.usb-2")) != first);
        // The identity itself is not readable from its fingerprint.
        QVERIFY(!first->digest.contains("usb"));
    }

    void lifecycleRefusesStaleOperations() {
        using Phase = RecordingContextNoticePresentation::Phase;
        RecordingContextNoticeLifecycle lifecycle;
        const QUuid old = QUuid::createUuid();
        const QUuid current = QUuid::createUuid();
        QVERIFY(!lifecycle.transition(old, Phase::readable));
        QVERIFY(!lifecycle.clear(old));
        lifecycle.presentation =
            RecordingContextNoticePresentation{{current, QStringLiteral("n"), QStringLiteral("n")}};
        const auto before = lifecycle.presentation;
        QVERIFY(!lifecycle.transition(old, Phase::exiting));
        QVERIFY(!lifecycle.clear(old));
        QCOMPARE(lifecycle.presentation, before);
        QVERIFY(lifecycle.transition(current, Phase::readable));
        QCOMPARE(lifecycle.presentation->phase, Phase::readable);
        QVERIFY(lifecycle.clear(current));
        QVERIFY(!lifecycle.presentation);
    }
};

ORVO_TEST_MAIN(tst_RecordingContextNotices)
#include "tst_RecordingContextNotices.moc"
