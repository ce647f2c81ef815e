#include "VirtualClock.h"

#include <CommonSettings/UserDefaults.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/Audio/AudioDeviceManager.h>
#include <TessimarCore/Services/Audio/PulseAudioConnection.h>
#include <TestSupport/PulseTestSources.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QCoreApplication>
#include <QTest>

#include <MainApp/Views/Settings/MicrophoneSettingsRow.h>

using namespace std::chrono_literals;
using OrvoKeyboard::MicrophoneSettingsRow;
using TessimarCore::AudioDeviceManager;
using TessimarCore::AudioInputLidState;

namespace {

const QString uidKey = QStringLiteral("OrvoKeyboard.AudioInputDevice");
const QString nameKey = QStringLiteral("OrvoKeyboard.AudioInputDeviceDisplayName");

QVariantList entries(const MicrophoneSettingsRow& row) {
    return row.presentationMap().value(QStringLiteral("entries")).toList();
}

int currentIndex(const MicrophoneSettingsRow& row) {
    return row.presentationMap().value(QStringLiteral("currentIndex")).toInt();
}

QVariantMap entryOf(const MicrophoneSettingsRow& row, const QString& uid) {
    for (const QVariant& entry : entries(row))
        if (entry.toMap().value(QStringLiteral("uid")).toString() == uid)
            return entry.toMap();
    return {};
}

} // namespace

// The microphone row over the harness's PulseAudio server and a defaults suite of its own: the picker
// follows the devices, a choice is stored with its name, a vanished choice stays stored as a disabled
// entry; and the lid poll runs every 2 s only while the row's page is shown and the program is active.
class tst_MicrophoneSettingsRow : public QObject {
    Q_OBJECT

    std::shared_ptr<CommonSettings::UserDefaults> defaults;
    std::unique_ptr<AudioDeviceManager> devices;
    VirtualClock clock;
    AudioInputLidState lid = AudioInputLidState::open;
    int reads = 0;

    std::unique_ptr<MicrophoneSettingsRow> makeRow() {
        MicrophoneSettingsRow::Collaborators collaborators;
        collaborators.devices = devices.get();
        collaborators.readLidState = [this]() -> QCoro::Task<AudioInputLidState> {
            ++reads;
            co_return lid;
        };
        collaborators.sleep = [this](std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
            return clock.sleep(duration, token);
        };
        auto row = std::make_unique<MicrophoneSettingsRow>(
            MicrophoneSettingsRow::Bindings{{uidKey, QStringLiteral("system_default"), *defaults},
                                            {nameKey, QString(), *defaults}},
            std::move(collaborators));
        row->setApplicationActive(true);
        return row;
    }
    static void settle() {
        for (int turn = 0; turn < 5; ++turn)
            QCoreApplication::processEvents();
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::PulseAudio);
        devices =
            std::make_unique<AudioDeviceManager>(std::make_shared<TessimarCore::PulseAudioConnection>());
    }
    void cleanupTestCase() { devices.reset(); }
    void init() {
        defaults = CommonSettings::UserDefaults::suite(
            QStringLiteral("microphone-row-%1").arg(QTest::currentTestFunction()));
        clock = VirtualClock();
        lid = AudioInputLidState::open;
        reads = 0;
    }

    // A second microphone appears in the picker; chosen, it is stored with its name; unloaded, it stays
    // stored and shows as the disabled entry under its stored name.
    void pickerFollowsTheServer() {
        const auto row = makeRow();
        auto microphone = std::make_unique<PulseTestSources::TestMicrophone>(QStringLiteral("row"));
        QVERIFY(microphone->isLoaded());
        const QString uid = microphone->sourceName();
        QTRY_VERIFY_WITH_TIMEOUT(!entryOf(*row, uid).isEmpty(), 10000);
        QVERIFY(entryOf(*row, uid).value(QStringLiteral("enabled")).toBool());
        QCOMPARE(currentIndex(*row), 0);
        const QString name = entryOf(*row, uid).value(QStringLiteral("name")).toString();
        QVERIFY(!name.isEmpty());

        row->choose(uid);
        QCOMPARE(defaults->object(uidKey).toString(), uid);
        QCOMPARE(defaults->object(nameKey).toString(), name);
        QCOMPARE(entries(*row).at(currentIndex(*row)).toMap().value(QStringLiteral("uid")).toString(), uid);

        microphone->unloadSource();
        QTRY_VERIFY_WITH_TIMEOUT(!entryOf(*row, uid).value(QStringLiteral("enabled"), true).toBool(), 10000);
        const QVariantMap standIn = entries(*row).last().toMap();
        QCOMPARE(standIn.value(QStringLiteral("uid")).toString(), uid);
        QCOMPARE(standIn.value(QStringLiteral("name")).toString(), name);
        QCOMPARE(currentIndex(*row), entries(*row).size() - 1);
        // Nothing rewrote the stored choice.
        QCOMPARE(defaults->object(uidKey).toString(), uid);
        QCOMPARE(defaults->object(nameKey).toString(), name);

        row->choose(QStringLiteral("system_default"));
        QCOMPARE(defaults->object(uidKey).toString(), QStringLiteral("system_default"));
        QCOMPARE(defaults->object(nameKey).toString(), QString());
        QVERIFY(entryOf(*row, uid).isEmpty());
    }

    // Not shown: the plain subtitle and no reading. Shown: a reading at once, then one every 2 s. The
    // program going inactive forgets the reading and stops the poll; active again, the plain subtitle shows
    // until the first new reading.
    void lidPollRunsOnlyWhileShownAndActive() {
        clock.holdAt(0ms);
        const auto row = makeRow();
        const QString subtitle =
            TessimarCore::LocalizedStrings::localized(QStringLiteral("settings.inputDevice.subtitle"));
        settle();
        QCOMPARE(reads, 0);
        QCOMPARE(row->presentation().caption, subtitle);
        QVERIFY(!row->presentation().needsAttention);

        lid = AudioInputLidState::closed;
        row->setActive(true);
        QCOMPARE(row->lidState(), std::nullopt);
        QVERIFY(QTest::qWaitFor([&] { return row->lidState() == AudioInputLidState::closed; }, 10000));
        QCOMPARE(reads, 1);
        // The caption now follows a resolution with the lid closed.
        QVERIFY(row->presentation().caption != subtitle || row->presentation().needsAttention);

        clock.holdAt(1999ms);
        QVERIFY(QTest::qWaitFor([&] { return clock.isHeld(); }, 10000));
        QCOMPARE(reads, 1);
        lid = AudioInputLidState::unknown;
        clock.holdAt(2000ms);
        QVERIFY(QTest::qWaitFor([&] { return reads == 2; }, 10000));
        QVERIFY(QTest::qWaitFor([&] { return row->lidState() == AudioInputLidState::unknown; }, 10000));

        row->setApplicationActive(false);
        QCOMPARE(row->lidState(), std::nullopt);
        QCOMPARE(row->presentation().caption, subtitle);
        clock.holdAt(60s);
        settle();
        QCOMPARE(reads, 2);
        QCOMPARE(clock.elapsed(), 2000ms);

        row->setApplicationActive(true);
        QCOMPARE(row->presentation().caption, subtitle);
        QVERIFY(QTest::qWaitFor([&] { return reads == 3; }, 10000));
    }

    // The poll's own steps with a scripted reader: it clears the reading first, publishes each reading,
    // and drops one that comes back after it was cancelled.
    void refreshLidStateDropsALateReading() {
        CommonKit::CancellationSource cancellation;
        QList<std::optional<AudioInputLidState>> published;
        int calls = 0;
        const auto read = [&]() -> QCoro::Task<AudioInputLidState> {
            if (++calls == 2)
                cancellation.cancel();
            co_return AudioInputLidState::closed;
        };
        const auto sleep = [this](std::chrono::milliseconds duration, CommonKit::CancellationToken token) {
            return clock.sleep(duration, token);
        };
        auto poll = MicrophoneSettingsRow::refreshLidState(
            read, [&](std::optional<AudioInputLidState> state) { published.append(state); }, sleep,
            cancellation.token());
        QVERIFY(QTest::qWaitFor([&] { return poll.isReady(); }, 10000));
        QCOMPARE(calls, 2);
        QCOMPARE(published,
                 (QList<std::optional<AudioInputLidState>>{std::nullopt, AudioInputLidState::closed}));
        QCOMPARE(clock.elapsed(), 2000ms);
    }
};

ORVO_TEST_MAIN(tst_MicrophoneSettingsRow)
#include "tst_MicrophoneSettingsRow.moc"
