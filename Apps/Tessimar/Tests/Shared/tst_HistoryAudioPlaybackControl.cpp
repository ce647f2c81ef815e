#include <Shared/Views/HistoryAudioPlaybackControl.h>
#include <TessimarCore/Models/LocalizedStrings.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/Audio/HistoryAudioPlaybackController.h>
#include <TestSupport/Await.h>
#include <TestSupport/PulseTestSources.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace OrvoKeyboard;
using TessimarCore::HistoryAudioPlaybackController;
using TessimarCore::PlaybackState;

namespace {

QString localized(const char* key) {
    return TessimarCore::LocalizedStrings::localized(QLatin1String(key));
}

} // namespace

// The player control of one record against the real history player, playing WAV recordings into a
// PulseAudio server of the test's own: what it shows before, during and beside playback, where a released
// scrubber seeks, the accessibility steps, and the time format.
class tst_HistoryAudioPlaybackControl : public QObject {
    Q_OBJECT

    std::unique_ptr<PulseTestSources::PrivateServer> server;
    QTemporaryDir folder;
    std::unique_ptr<HistoryAudioPlaybackController> player;

    // A silent recording of `seconds` under `name`.
    QString writeRecording(const QString& name, double seconds) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(
            TessimarCore::AudioRecorder::wrapPCMInWAV(QByteArray(qsizetype(seconds * 16000) * 2, '\0')));
        return name;
    }
    std::unique_ptr<HistoryAudioPlaybackControl> control(const QString& filename,
                                                         std::optional<QString> estimatedText = std::nullopt,
                                                         std::optional<double> estimated = std::nullopt) {
        auto made = std::make_unique<HistoryAudioPlaybackControl>(
            *player, [] { return QDateTime::currentDateTimeUtc(); });
        made->setFilename(filename);
        made->setEstimatedDurationText(estimatedText);
        made->setEstimatedDuration(estimated);
        return made;
    }
    // Waits until the control's last seek or toggle has settled.
    static bool settled(const HistoryAudioPlaybackControl& made) {
        return QTest::qWaitFor([&] { return !made.pendingSeekTime() && !made.isLoading(); });
    }

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::PulseAudio);
        server = std::make_unique<PulseTestSources::PrivateServer>();
        QVERIFY(server->isRunning());
        // Before the first use of Qt Multimedia, which connects once per process.
        qputenv("PULSE_SERVER", server->address().toUtf8());
        QVERIFY(folder.isValid());
    }
    void init() {
        auto dependencies = HistoryAudioPlaybackController::Dependencies::standard();
        dependencies.locate = [this](const QString& filename) -> std::optional<QString> {
            return QFile::exists(folder.filePath(filename)) ? std::optional(folder.filePath(filename))
                                                            : std::nullopt;
        };
        player = std::make_unique<HistoryAudioPlaybackController>(std::move(dependencies));
    }
    void cleanup() { player.reset(); }
    void cleanupTestCase() { server.reset(); }

    // What an idle control shows from what the record knows of its length.
    void beforeTheRecordingIsLoaded_data() {
        QTest::addColumn<QVariant>("estimatedText");
        QTest::addColumn<QVariant>("estimated");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("scrubberEnabled");
        QTest::addColumn<double>("upperBound");
        QTest::newRow("nothing known") << QVariant() << QVariant() << "0:00" << false << 0.1;
        QTest::newRow("a text only") << QVariant("1:05") << QVariant() << "0:00 / 1:05" << false << 0.1;
        QTest::newRow("a text and a length of zero")
            << QVariant("0:00") << QVariant(0.0) << "0:00 / 0:00" << false << 0.1;
        QTest::newRow("65 s estimated")
            << QVariant("1:05") << QVariant(65.0) << "0:00 / 1:05" << true << 65.0;
    }
    void beforeTheRecordingIsLoaded() {
        QFETCH(QVariant, estimatedText);
        QFETCH(QVariant, estimated);
        QFETCH(double, upperBound);
        const auto made =
            control(QStringLiteral("idle.wav"),
                    estimatedText.isValid() ? std::optional(estimatedText.toString()) : std::nullopt,
                    estimated.isValid() ? std::optional(estimated.toDouble()) : std::nullopt);
        QTEST(made->timeDisplay(made->displayTime()), "label");
        QTEST(made->scrubberEnabled(), "scrubberEnabled");
        QCOMPARE(made->sliderUpperBound(), upperBound);
        QVERIFY(!made->isPlaying() && !made->isActive());
        QCOMPARE(made->playButtonName(), localized("history.playRecording"));
    }

    // Releasing the scrubber of a recording that is not loaded prepares it, paused, and seeks there once.
    void releasingTheScrubberPreparesAndSeeks() {
        const auto made =
            control(writeRecording(QStringLiteral("long.wav"), 65), QStringLiteral("1:05"), 65.0);
        made->handleScrubbingChanged(true);
        QVERIFY(made->isScrubbing());
        made->setSliderValue(32.5);
        QCOMPARE(made->timeDisplay(0), QStringLiteral("0:32 / 1:05"));
        QCOMPARE(player->state(), PlaybackState::idle());
        made->handleScrubbingChanged(false);
        QCOMPARE(made->pendingSeekTime(), std::optional(32.5));
        QVERIFY(settled(*made));
        QCOMPARE(player->state(), PlaybackState::paused(QStringLiteral("long.wav")));
        QCOMPARE(player->currentTime(), 32.5);
        QCOMPARE(made->scrubTime(), 32.5);
        QVERIFY(!made->hasError());
    }

    // While another recording plays, a control shows its own position and length and offers play.
    void anotherRecordingPlaying() {
        const auto mine =
            control(writeRecording(QStringLiteral("mine.wav"), 65), QStringLiteral("1:05"), 65.0);
        mine->setSliderValue(20);
        const auto theirs = control(writeRecording(QStringLiteral("theirs.wav"), 30));
        theirs->togglePlayback();
        QVERIFY(QTest::qWaitFor([&] { return theirs->isPlaying(); }));
        QVERIFY(!mine->isActive() && !mine->isPlaying());
        QCOMPARE(mine->timeDisplay(mine->displayTime()), QStringLiteral("0:20 / 1:05"));
        QCOMPARE(mine->playButtonName(), localized("history.playRecording"));
        QCOMPARE(theirs->playButtonName(), localized("history.pauseRecording"));
        // The playing control shows the player's length, not an estimate.
        QVERIFY(theirs->timeDisplay(theirs->displayTime()).endsWith(QStringLiteral(" / 0:30")));
        theirs->togglePlayback();
        QVERIFY(QTest::qWaitFor(
            [&] { return player->state() == PlaybackState::paused(QStringLiteral("theirs.wav")); }));
    }

    // A recording that cannot be played shows the failure under the control; the next toggle clears it.
    void aFailedPlaybackShowsItsMessage() {
        const auto made = control(QStringLiteral("missing.wav"), QStringLiteral("0:10"), 10.0);
        QSignalSpy changes(made.get(), &HistoryAudioPlaybackControl::changed);
        made->togglePlayback();
        QVERIFY(QTest::qWaitFor([&] { return made->hasError(); }));
        QCOMPARE(made->errorMessage(), localized("history.playbackFailed"));
        writeRecording(QStringLiteral("missing.wav"), 10);
        made->togglePlayback();
        QVERIFY(QTest::qWaitFor([&] { return made->isPlaying(); }));
        QVERIFY(!made->hasError());
        made->togglePlayback();
        QVERIFY(QTest::qWaitFor([&] { return !made->isPlaying(); }));
    }

    // An accessibility adjustment moves a twentieth of the length, at least a second, and stops at the ends.
    void accessibilityAdjustments_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("from");
        QTest::addColumn<bool>("up");
        QTest::addColumn<double>("step");
        QTest::addColumn<double>("to");
        QTest::newRow("a second on ten seconds") << 10.0 << 0.0 << true << 1.0 << 1.0;
        QTest::newRow("five seconds on a hundred") << 100.0 << 0.0 << true << 5.0 << 5.0;
        QTest::newRow("it stops at the length") << 100.0 << 98.0 << true << 5.0 << 100.0;
        QTest::newRow("down from the middle") << 100.0 << 50.0 << false << 5.0 << 45.0;
        QTest::newRow("it stops at the start") << 10.0 << 0.5 << false << 1.0 << 0.0;
    }
    void accessibilityAdjustments() {
        QFETCH(double, seconds);
        QFETCH(double, from);
        QFETCH(bool, up);
        QFETCH(double, to);
        const QString name = writeRecording(QStringLiteral("steps-%1.wav").arg(seconds), seconds);
        const auto made = control(name, std::nullopt, seconds);
        made->setSliderValue(from);
        QTEST(made->accessibilityStep(), "step");
        made->adjust(up, made->displayTime());
        QVERIFY(settled(*made));
        QCOMPARE(player->state(), PlaybackState::paused(name));
        QCOMPARE(player->currentTime(), to);
        QCOMPARE(made->accessibilityValue(made->displayTime()),
                 QString::number(std::llround(to / seconds * 100)) + QLatin1Char('%'));
    }

    void nothingToScrubIgnoresAdjustments() {
        const auto made = control(QStringLiteral("unknown.wav"));
        made->adjust(true, 0);
        made->handleScrubbingChanged(true);
        QVERIFY(!made->isScrubbing());
        QCOMPARE(made->accessibilityValue(0), QStringLiteral("0%"));
        QCOMPARE(player->state(), PlaybackState::idle());
    }

    void formatTime_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // Whole seconds gone by, as the record's own duration reads ("3s" for 3.6 s).
        QTest::newRow("just under a second") << 0.99 << "0:00";
        QTest::newRow("3.6 s is 0:03, as the record's 3s") << 3.6 << "0:03";
        QTest::newRow("a negative time") << -4.0 << "0:00";
        QTest::newRow("59.99 s is not yet a minute") << 59.99 << "0:59";
        QTest::newRow("minutes are not split into hours") << 3725.0 << "62:05";
        QTest::newRow("not a number") << std::nan("") << "0:00";
    }
    void formatTime() {
        QFETCH(double, seconds);
        QTEST(HistoryAudioPlaybackControl::formatTime(seconds), "text");
    }
};

ORVO_TEST_MAIN(tst_HistoryAudioPlaybackControl)
#include "tst_HistoryAudioPlaybackControl.moc"
