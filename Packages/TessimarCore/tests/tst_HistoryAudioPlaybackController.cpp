#include "PrivateTemporaryFiles.h"

#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/Audio/HistoryAudioFilePreparer.h>
#include <TessimarCore/Services/Audio/HistoryAudioPlaybackController.h>
#include <TessimarCore/Services/Audio/PlaybackError.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/TestMain.h>

#include <QCoroSignal>
#include <QCoroTask>
#include <QTemporaryDir>
#include <QtEndian>

using namespace TessimarCore;
using Kind = PlaybackState::Kind;

namespace {

constexpr int sampleRate = 8000;

// An output that only notes what the player asks of it; the test plays the device's part.
class ScriptedOutput : public HistoryAudioOutput {
public:
    struct Script {
        QStringList calls;
        std::function<void()> playedOut;
        bool failStart = false;
        int alive = 0;
    };

    explicit ScriptedOutput(std::shared_ptr<Script> script)
        : m_script(std::move(script)) {
        ++m_script->alive;
    }
    ~ScriptedOutput() override { --m_script->alive; }

    void schedule(std::shared_ptr<WaveAudioFile>, HistoryPlaybackFrameRange range,
                  std::function<void()> playedOut) override {
        m_script->calls.append(QStringLiteral("schedule %1").arg(range.startFrame));
        m_script->playedOut = std::move(playedOut);
    }
    void start() override {
        if (m_script->failStart)
            throw PlaybackError(PlaybackError::Code::invalidBuffer);
    }
    void play() override { m_script->calls.append(QStringLiteral("play")); }
    void pause() override { m_script->calls.append(QStringLiteral("pause")); }
    void stop() override {
        m_script->calls.append(QStringLiteral("stop"));
        m_script->playedOut = nullptr;
    }

private:
    std::shared_ptr<Script> m_script;
};

// Holds preparations back until the test opens it.
class PreparationGate : public QObject {
    Q_OBJECT

Q_SIGNALS:
    void opened();
};

template <typename Task>
std::optional<PlaybackError::Code> runForError(Task&& task) {
    try {
        TestSupport::await(std::forward<Task>(task));
    } catch (const PlaybackError& error) {
        return error.code();
    }
    return std::nullopt;
}

} // namespace

// The history player with a scripted output, a scripted clock and real prepared WAV files.
class tst_HistoryAudioPlaybackController : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    std::shared_ptr<ScriptedOutput::Script> m_script;
    QDateTime m_now;
    // When set, preparations wait for it.
    std::unique_ptr<PreparationGate> m_gate;
    QStringList m_preparedNames;
    std::optional<CommonKit::CancellationToken> m_lastToken;
    std::unique_ptr<HistoryAudioPlaybackController> m_player;

    // A recording of `seconds` at 8 kHz under `name` (its duration is what the name says before ".wav").
    QString writeWav(const QString& name, double seconds) {
        const QString path = m_folder.filePath(name);
        QByteArray pcm(qsizetype(seconds * sampleRate) * 2, '\x10');
        QByteArray wav = AudioRecorder::wrapPCMInWAV(pcm);
        // The recorder's header says 16 kHz; these recordings run at 8 kHz.
        qToLittleEndian<quint32>(sampleRate, wav.data() + 24);
        qToLittleEndian<quint32>(sampleRate * 2, wav.data() + 28);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(wav);
        return name;
    }

    void advance(double seconds) { m_now = m_now.addMSecs(qint64(seconds * 1000)); }

    // The segment's end, reported as the device would: on a later turn.
    void playOut() {
        QVERIFY(m_script->playedOut);
        m_script->playedOut();
        QTRY_VERIFY(m_player->state().kind != Kind::playing);
    }

private Q_SLOTS:
    void initTestCase() { TestSupport::useRuntimeFolderOfThisProgram(); }
    void init() {
        m_script = std::make_shared<ScriptedOutput::Script>();
        m_now = QDateTime(QDate(2025, 5, 6), QTime(7, 8, 9), Qt::UTC);
        m_gate.reset();
        m_preparedNames.clear();
        HistoryAudioPlaybackController::Dependencies dependencies;
        dependencies.locate = [this](const QString& filename) -> std::optional<QString> {
            const QString path = m_folder.filePath(filename);
            return QFileInfo::exists(path) ? std::optional(path) : std::nullopt;
        };
        dependencies.prepare = [this](QString path, QString filename, CommonKit::CancellationToken token)
            -> QCoro::Task<std::shared_ptr<PreparedHistoryAudioFile>> {
            m_lastToken = token;
            if (m_gate)
                co_await qCoro(m_gate.get(), &PreparationGate::opened);
            m_preparedNames.append(filename);
            co_return HistoryAudioFilePreparer::preparePlayback(path, filename);
        };
        dependencies.makeOutput = [this](const WaveAudioFile&) {
            return std::make_unique<ScriptedOutput>(m_script);
        };
        dependencies.now = [this] { return m_now; };
        m_player = std::make_unique<HistoryAudioPlaybackController>(std::move(dependencies));
    }
    void cleanup() { m_player.reset(); }

    void togglePausesAndResumesWithoutRescheduling() {
        const QString name = writeWav(QStringLiteral("ten.wav"), 10);
        TestSupport::await(m_player->togglePlayback(name));
        QCOMPARE(m_player->state(), PlaybackState::playing(name));
        QCOMPARE(m_player->duration(), 10.0);
        QCOMPARE(m_script->calls, (QStringList{"stop", "schedule 0", "play"}));
        advance(3);
        QCOMPARE(m_player->displayTime(m_now), 3.0);
        TestSupport::await(m_player->togglePlayback(name));
        QCOMPARE(m_player->state(), PlaybackState::paused(name));
        QCOMPARE(m_player->currentTime(), 3.0);
        advance(5);
        QCOMPARE(m_player->displayTime(m_now), 3.0);
        m_script->calls.clear();
        TestSupport::await(m_player->togglePlayback(name));
        QCOMPARE(m_player->state(), PlaybackState::playing(name));
        QCOMPARE(m_script->calls, QStringList{"play"});
        advance(1);
        QCOMPARE(m_player->displayTime(m_now), 4.0);
    }

    void playsAnM4aRecordingFromADecodedCopy() {
        const QString name = QStringLiteral("2025-01-02_03-04-05_ABCDEF12.m4a");
        QFile file(m_folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(AudioRecorder::encodePCMToM4A(QByteArray(2 * 16000 * 2, '\x10')));
        file.close();
        const QStringList before = PrivateTemporaryFiles::matching(QStringLiteral("*.wav"));
        TestSupport::await(m_player->togglePlayback(name));
        QCOMPARE(m_player->state(), PlaybackState::playing(name));
        QCOMPARE(m_player->duration(), 2.0);
        QCOMPARE(m_script->calls, (QStringList{"stop", "schedule 0", "play"}));
        QVERIFY(!PrivateTemporaryFiles::addedSince(before, QStringLiteral("*.wav")).isEmpty());
        // Stopping lets go of the decoded copy.
        m_player->stopIfPlaying(name);
        QCOMPARE(m_player->state(), PlaybackState::idle());
        QTRY_VERIFY(PrivateTemporaryFiles::addedSince(before, QStringLiteral("*.wav")).isEmpty());
    }

    void aSecondFileStopsTheFirst() {
        const QString first = writeWav(QStringLiteral("first.wav"), 2);
        const QString second = writeWav(QStringLiteral("second.wav"), 3);
        TestSupport::await(m_player->play(first));
        TestSupport::await(m_player->togglePlayback(second));
        QCOMPARE(m_player->state(), PlaybackState::playing(second));
        QCOMPARE(m_player->currentFilename(), std::optional<QString>(second));
        QCOMPARE(m_player->duration(), 3.0);
        QCOMPARE(m_script->alive, 1);
        QVERIFY(!m_player->isActive(first));
        QVERIFY(m_player->isActive(second));
    }

    void tellsAPrematureEndFromANormalOne_data() {
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<double>("endsAt");
        QTest::addColumn<QString>("resumesWith");
        QTest::addRow("of 10 s, an end at 9.6 s is normal") << 10.0 << 9.6 << 10.0 << "schedule 0";
        QTest::addRow("of 10 s, an end at 9.4 s is premature") << 10.0 << 9.4 << 9.4 << "schedule 75200";
        QTest::addRow("of 0.3 s, no end is premature") << 0.3 << 0.0 << 0.3 << "schedule 0";
        QTest::addRow("of 30 s, an end 1 s short is normal") << 30.0 << 29.0 << 30.0 << "schedule 0";
    }
    void tellsAPrematureEndFromANormalOne() {
        QFETCH(double, duration);
        QFETCH(double, elapsed);
        QFETCH(double, endsAt);
        QFETCH(QString, resumesWith);
        const QString name = writeWav(QStringLiteral("recording.wav"), duration);
        TestSupport::await(m_player->play(name));
        advance(elapsed);
        auto log = TestSupport::CapturingLog::install();
        playOut();
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(m_player->state(), PlaybackState::paused(name));
        QCOMPARE(m_player->currentTime(), endsAt);
        QCOMPARE(
            log->contains(QStringLiteral("Premature history playback completion: elapsed=9.4, duration=10, "
                                         "platform=linux")),
            endsAt == 9.4);
        m_script->calls.clear();
        TestSupport::await(m_player->togglePlayback(name));
        QCOMPARE(m_player->state(), PlaybackState::playing(name));
        QCOMPARE(m_script->calls, (QStringList{"stop", resumesWith, "play"}));
    }

    void aSupersededSegmentsEndChangesNothing() {
        const QString name = writeWav(QStringLiteral("ten.wav"), 10);
        TestSupport::await(m_player->play(name));
        const std::function<void()> firstSegmentEnd = m_script->playedOut;
        m_player->seek(5);
        firstSegmentEnd();
        QCoreApplication::processEvents();
        QCOMPARE(m_player->state(), PlaybackState::playing(name));
        QCOMPARE(m_player->currentTime(), 5.0);
    }

    void aPausedSeekStaysPaused() {
        const QString name = writeWav(QStringLiteral("ten.wav"), 10);
        TestSupport::await(m_player->prepare(name));
        QCOMPARE(m_player->state(), PlaybackState::paused(name));
        m_script->calls.clear();
        m_player->seek(name, 4);
        QCOMPARE(m_player->state(), PlaybackState::paused(name));
        QCOMPARE(m_player->currentTime(), 4.0);
        QCOMPARE(m_script->calls, (QStringList{"stop", "schedule 32000"}));
        m_player->seek(-2);
        QCOMPARE(m_player->currentTime(), 0.0);
        // Already prepared: nothing is loaded again.
        TestSupport::await(m_player->prepare(name));
        QCOMPARE(m_preparedNames.size(), 1);
    }

    void aSeekPastTheEndPausesAtTheDuration() {
        const QString name = writeWav(QStringLiteral("ten.wav"), 10);
        TestSupport::await(m_player->play(name));
        m_player->seek(12);
        QCOMPARE(m_player->state(), PlaybackState::paused(name));
        QCOMPARE(m_player->currentTime(), 10.0);
        QVERIFY(!m_script->playedOut);
        m_script->calls.clear();
        m_player->resume();
        QCOMPARE(m_script->calls, (QStringList{"stop", "schedule 0", "play"}));
    }

    void stopDuringALoadDropsTheLateResult() {
        const QString name = writeWav(QStringLiteral("ten.wav"), 10);
        m_gate = std::make_unique<PreparationGate>();
        bool finished = false;
        bool threw = false;
        auto log = TestSupport::CapturingLog::install();
        QCoro::connect(
            [](HistoryAudioPlaybackController* player, QString name, bool* threw) -> QCoro::Task<> {
                try {
                    co_await player->play(name);
                } catch (...) {
                    *threw = true;
                }
            }(m_player.get(), name, &threw),
            this, [&] { finished = true; });
        QTRY_COMPARE(m_player->state(), PlaybackState::loading(name));
        QVERIFY(m_player->isLoading(name));
        m_player->stop();
        QVERIFY(m_lastToken->isCancelled());
        Q_EMIT m_gate->opened();
        QTRY_VERIFY(finished);
        TestSupport::CapturingLog::uninstall();
        QVERIFY(!threw);
        QCOMPARE(m_player->state(), PlaybackState::idle());
        QCOMPARE(m_script->alive, 0);
        QCOMPARE(log->countContaining(QStringLiteral("History audio playback failed")), 0);
    }

    void afterStopEveryPropertyIsBackAtItsStart() {
        const QString name = writeWav(QStringLiteral("ten.wav"), 10);
        TestSupport::await(m_player->play(name));
        advance(2);
        m_player->pause();
        m_player->stop();
        QCOMPARE(m_player->state(), PlaybackState::idle());
        QCOMPARE(m_player->currentFilename(), std::nullopt);
        QCOMPARE(m_player->currentTime(), 0.0);
        QCOMPARE(m_player->duration(), 0.0);
        QCOMPARE(m_player->displayTime(m_now), 0.0);
        QCOMPARE(m_script->alive, 0);
        for (const auto& asked : {std::optional<QString>(name), std::optional<QString>()}) {
            QVERIFY(!m_player->isPlaying(asked));
            QVERIFY(!m_player->isPaused(asked));
            QVERIFY(!m_player->isLoading(asked));
            QVERIFY(!m_player->isActive(asked));
        }
        // A seek with nothing loaded does nothing.
        m_player->seek(3);
        QCOMPARE(m_player->state(), PlaybackState::idle());
    }

    void stopIfPlayingStopsOnlyTheCurrentRecording() {
        const QString name = writeWav(QStringLiteral("ten.wav"), 10);
        TestSupport::await(m_player->prepare(name));
        m_player->stopIfPlaying(QStringLiteral("other.wav"));
        QCOMPARE(m_player->state(), PlaybackState::paused(name));
        m_player->stopIfPlaying(name);
        QCOMPARE(m_player->state(), PlaybackState::idle());
    }

    void failuresEndIdleWithTheError_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("failStart");
        QTest::addColumn<PlaybackError::Code>("expected");
        QTest::addColumn<bool>("logged");
        QTest::addRow("no stored file")
            << "absent.wav" << false << PlaybackError::Code::fileNotFound << false;
        QTest::addRow("an M4A name over other bytes")
            << "junk.m4a" << false << PlaybackError::Code::fileAccessFailed << true;
        QTest::addRow("an output that cannot start")
            << "kept.wav" << true << PlaybackError::Code::invalidBuffer << true;
    }
    void failuresEndIdleWithTheError() {
        QFETCH(QString, name);
        QFETCH(bool, failStart);
        QFETCH(PlaybackError::Code, expected);
        QFETCH(bool, logged);
        writeWav(QStringLiteral("kept.wav"), 1);
        QFile junk(m_folder.filePath(QStringLiteral("junk.m4a")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4000, 'x'));
        junk.close();
        m_script->failStart = failStart;
        auto log = TestSupport::CapturingLog::install();
        QCOMPARE(runForError(m_player->togglePlayback(name)), std::optional(expected));
        TestSupport::CapturingLog::uninstall();
        QCOMPARE(m_player->state(), PlaybackState::idle());
        QCOMPARE(m_script->alive, 0);
        QCOMPARE(log->contains(QStringLiteral("History audio playback failed: TessimarCore::PlaybackError "
                                              "domain=TessimarCore::PlaybackError code=%1")
                                   .arg(int(expected))),
                 logged);
    }
};

ORVO_TEST_MAIN(tst_HistoryAudioPlaybackController)
#include "tst_HistoryAudioPlaybackController.moc"
