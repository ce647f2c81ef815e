#include "CapturedChunks.h"

#include <CommonKit/PrivateFiles.h>
#include <TessimarCore/Services/Audio/AudioDeviceManager.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/Audio/AudioRecorderError.h>
#include <TessimarCore/Services/Audio/RecordingStopDiagnostics.h>
#include <TessimarCore/Services/History/RecordingHistoryManager.h>
#include <TestSupport/Await.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/PulseTestSources.h>
#include <TestSupport/TestMain.h>

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>

#include <thread>
#include <vector>

using namespace TessimarCore;
using namespace PulseTestSources;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(TessimarCore::AudioRecorder::Format)

namespace {

QString failureText(const std::function<void()>& run) {
    try {
        run();
    } catch (const AudioRecorderError& error) {
        return error.technicalDescription();
    }
    return {};
}

} // namespace

class tst_AudioRecorderCapture : public QObject {
    Q_OBJECT

    std::unique_ptr<TestMicrophone> m_microphone;
    std::shared_ptr<PulseAudioConnection> m_connection;

    std::unique_ptr<AudioRecorder> makeRecorder(AudioRecorder::Dependencies dependencies = {}) {
        if (!dependencies.connection)
            dependencies.connection = m_connection;
        auto recorder = std::make_unique<AudioRecorder>(AudioRecorder::Format::ogg, dependencies);
        recorder->preferredInputDeviceUID = m_microphone->sourceName();
        return recorder;
    }

private Q_SLOTS:
    void init() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::PulseAudio);
        m_microphone =
            std::make_unique<TestMicrophone>(QString::fromLatin1(QTest::currentTestFunction()).left(20));
        QVERIFY(m_microphone->isLoaded());
        m_connection = std::make_shared<PulseAudioConnection>();
    }

    void cleanup() {
        RecordingStopDiagnostics::setOnEvent({});
        m_microphone.reset();
        m_connection.reset();
    }

    // The output is warmed once per process: of callers racing from several threads one does the work,
    // against the server, and the others and every later one only say they came too late.
    void outputIsPrewarmedOncePerProcess() {
        const auto log = TestSupport::CapturingLog::install();
        const auto uninstall = qScopeGuard([] { TestSupport::CapturingLog::uninstall(); });
        std::vector<std::thread> callers;
        for (int i = 0; i < 4; ++i)
            callers.emplace_back(
                [i] { AudioRecorder::prewarmPulseAudioOutput(QStringLiteral("caller%1").arg(i)); });
        for (std::thread& caller : callers)
            caller.join();
        QVERIFY(QTest::qWaitFor(
            [&] { return log->countContaining(QStringLiteral("PulseAudio prewarm completed: reason=")) > 0; },
            30000));
        AudioRecorder::prewarmPulseAudioOutput(QStringLiteral("later"));
        QCOMPARE(log->countContaining(QStringLiteral("PulseAudio prewarm completed: reason=")), 1);
        QCOMPARE(log->countContaining(QStringLiteral("PulseAudio prewarm failed")), 0);
        QCOMPARE(log->countContaining(QStringLiteral("PulseAudio prewarm skipped: already_started reason=")),
                 4);
        QVERIFY(log->contains(QStringLiteral("PulseAudio prewarm skipped: already_started reason=later")));
    }

    void capturesSpeechInExactChunks() {
        const QString fixture = qEnvironmentVariable("ORVO_TEST_SPEECH_WAV");
        const WaveFile speech = WaveFile::read(fixture);
        QVERIFY2(!speech.samples.empty(), "the harness's speech fixture is missing");

        auto recorder = makeRecorder();
        std::vector<float> levels;
        recorder->onAudioLevelUpdate = [&](float level) { levels.push_back(level); };
        TestSupport::await(recorder->startStreaming());
        QCOMPARE(recorder->state(), AudioRecorder::State::recording);
        QVERIFY(recorder->isStreaming());
        CapturedChunks streamed(recorder->pcmChunkStream());

        QTest::qWait(300); // some silence before the speech
        {
            Playback playback(m_microphone->sinkName(), fixture);
            QVERIFY(playback.waitForFinished(30000));
        }
        QTest::qWait(300);
        const QByteArray audio = recorder->stopStreaming();
        streamed.awaitEnd();

        QCOMPARE(recorder->state(), AudioRecorder::State::stopped);
        QVERIFY(!recorder->pcmChunkStream());
        QVERIFY(recorder->captureStopReceipt()->isComplete());
        const std::vector<QByteArray>& chunks = streamed.chunks();
        QVERIFY(chunks.size() > 10);
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            if (i + 1 < chunks.size())
                QCOMPARE(chunks[i].size(), qsizetype(6400));
            else
                QVERIFY(chunks[i].size() > 0 && chunks[i].size() <= 6400 && chunks[i].size() % 2 == 0);
        }
        QCOMPARE(streamed.joined(), audio); // the stop returns exactly what the stream carried

        // The capture is the fixture: louder than silence, and its loudness rises and falls with it.
        const auto* samples = reinterpret_cast<const qint16*>(audio.constData());
        const std::size_t count = std::size_t(audio.size() / 2);
        QVERIFY(AudioRecorder::computeAudioLevel(audio) > 0.3);
        const auto captured = envelope(samples, count, 16000, 0.05);
        const auto expected = envelope(speech.samples.data(), speech.samples.size(), speech.sampleRate, 0.05);
        const double correlation = bestCorrelation(captured, expected);
        QVERIFY2(correlation > 0.8, qPrintable(QString::number(correlation)));
        QVERIFY(!levels.empty());
        QVERIFY(*std::max_element(levels.begin(), levels.end()) > 0.5);
        QCOMPARE(recorder->droppedCaptureBuffers(), quint64(0));
    }

    // A microphone running at 8 kHz: its audio is resampled to 16 kHz and nothing is dropped.
    void eightKilohertzSourceRecordsWithoutDrops() {
        TestMicrophone narrowband(QStringLiteral("narrowband"), {}, 8000);
        QVERIFY(narrowband.isLoaded());
        const auto sources = m_connection->listSources(10s);
        QVERIFY(sources);
        const auto source = std::find_if(sources->begin(), sources->end(), [&](const PulseSourceInfo& info) {
            return info.name == narrowband.sourceName();
        });
        QVERIFY(source != sources->end());
        QCOMPARE(source->sampleRate, std::uint32_t(8000));
        AudioRecorder::Dependencies dependencies;
        dependencies.connection = m_connection;
        AudioRecorder recorder(AudioRecorder::Format::ogg, dependencies);
        recorder.preferredInputDeviceUID = narrowband.sourceName();
        TestSupport::await(recorder.startStreaming());
        CapturedChunks captured(recorder.pcmChunkStream());
        {
            Playback playback(narrowband.sinkName(), qEnvironmentVariable("ORVO_TEST_SPEECH_WAV"));
            QVERIFY(playback.waitForFinished(30000));
        }
        const QByteArray audio = recorder.stopStreaming();
        captured.awaitEnd();
        QCOMPARE(captured.joined(), audio);
        QCOMPARE(recorder.droppedCaptureBuffers(), quint64(0));
        QVERIFY(AudioRecorder::computeAudioLevel(audio) > 0.3);
        const WaveFile speech = WaveFile::read(qEnvironmentVariable("ORVO_TEST_SPEECH_WAV"));
        // At least the fixture's length in 16 kHz samples arrived.
        QVERIFY2(audio.size() / 2 >= qsizetype(speech.samples.size()) * 16000 / speech.sampleRate * 9 / 10,
                 qPrintable(QString::number(audio.size())));
    }

    void durationLimitIsExact() {
        auto recorder = makeRecorder();
        int limitReached = 0;
        recorder->configureStreamingDurationLimit(0.5, [&] { ++limitReached; });
        TestSupport::await(recorder->startStreaming());
        CapturedChunks captured(recorder->pcmChunkStream());
        QTRY_COMPARE_WITH_TIMEOUT(limitReached, 1, 10000);
        QCOMPARE(recorder->streamingDuration(), 0.4); // two whole chunks; the rest waits for the stop
        QTest::qWait(300);                            // later buffers add nothing
        QCOMPARE(limitReached, 1);
        const QByteArray audio = recorder->stopStreaming();
        captured.awaitEnd();
        QCOMPARE(audio.size(), qsizetype(16000));
        QCOMPARE(captured.chunks().size(), std::size_t(3));
        QCOMPARE(captured.chunks()[2].size(), qsizetype(3200)); // the stop tail
        QCOMPARE(recorder->streamingDuration(), 0.0);
    }

    void tinyLimitEmitsNothing() {
        auto recorder = makeRecorder();
        int limitReached = 0;
        recorder->configureStreamingDurationLimit(0.00001, [&] { ++limitReached; });
        TestSupport::await(recorder->startStreaming());
        CapturedChunks captured(recorder->pcmChunkStream());
        QTRY_COMPARE_WITH_TIMEOUT(limitReached, 1, 10000);
        QCOMPARE(recorder->stopStreaming(), QByteArray());
        captured.awaitEnd();
        QVERIFY(captured.chunks().empty());
    }

    // With no limit configured the capture still stops growing at the default cap, even when nobody
    // reads its chunks.
    void unreadCaptureStopsAtTheDefaultCap() {
        AudioRecorder::Dependencies dependencies;
        dependencies.defaultStreamingDurationLimit = 500ms;
        auto recorder = makeRecorder(dependencies);
        int limitReached = 0;
        recorder->configureStreamingDurationLimit(0, [&] { ++limitReached; });
        TestSupport::await(recorder->startStreaming());
        QTRY_COMPARE_WITH_TIMEOUT(recorder->streamingDuration(), 0.4, 10000);
        QTest::qWait(400); // later buffers add nothing
        QCOMPARE(recorder->streamingDuration(), 0.4);
        QCOMPARE(recorder->stopStreaming().size(), qsizetype(16000));
        QCOMPARE(limitReached, 0); // a cleared limit keeps no callback
    }

    // A limit whose byte count does not fit 64 bits is no limit of its own: the capture runs under the
    // standing cap instead of refusing every buffer.
    void limitTooLargeToCountFallsBackToTheCap() {
        auto recorder = makeRecorder();
        int limitReached = 0;
        recorder->configureStreamingDurationLimit(1e300, [&] { ++limitReached; });
        TestSupport::await(recorder->startStreaming());
        QTRY_VERIFY_WITH_TIMEOUT(recorder->streamingDuration() >= 0.4, 10000);
        QCOMPARE(limitReached, 0);
        QVERIFY(recorder->stopStreaming().size() >= 12800);
    }

    void cancelDropsTheAudio() {
        auto recorder = makeRecorder();
        recorder->configureStreamingDurationLimit(0.3, {});
        TestSupport::await(recorder->startStreaming());
        QTRY_VERIFY_WITH_TIMEOUT(recorder->streamingDuration() > 0, 10000);
        auto stream = recorder->pcmChunkStream();
        recorder->cancelStreaming();
        QCOMPARE(recorder->state(), AudioRecorder::State::idle);
        QCOMPARE(recorder->audioLevel(), 0.0f);
        QVERIFY(stream->isFinished());
        QCOMPARE(recorder->stopStreaming(), QByteArray());
        QVERIFY(recorder->captureStopReceipt()->isComplete());
    }

    void meterOnlyCaptureKeepsNoAudio() {
        auto recorder = makeRecorder();
        int levels = 0;
        int residuals = 0;
        recorder->onAudioLevelUpdate = [&](float) { ++levels; };
        recorder->onSpectralResidualsUpdate = [&](const std::optional<std::vector<float>>& values) {
            if (values) {
                QCOMPARE(values->size(), std::size_t(5));
                ++residuals;
            }
        };
        TestSupport::await(recorder->startStreaming(false));
        QVERIFY(!recorder->pcmChunkStream());
        Playback playback(m_microphone->sinkName(), qEnvironmentVariable("ORVO_TEST_SPEECH_WAV"));
        QTRY_VERIFY_WITH_TIMEOUT(levels > 10 && residuals > 3, 10000);
        QCOMPARE(recorder->streamingDuration(), 0.0);
        recorder->cancelStreaming();
    }

    void secondStartReplacesTheFirst() {
        auto recorder = makeRecorder();
        TestSupport::await(recorder->startStreaming());
        auto first = recorder->pcmChunkStream();
        TestSupport::await(recorder->startStreaming());
        QVERIFY(first->isFinished());
        QVERIFY(recorder->pcmChunkStream() != first);
        QTRY_VERIFY_WITH_TIMEOUT(recorder->streamingDuration() >= 0.2, 10000);
        QVERIFY(recorder->stopStreaming().size() >= 6400);
    }

    // A capture that heard only silence names the headset's hands-free link as the likely cause only when
    // it recorded from a Bluetooth headset; any other input's silence is noted without a cause.
    void silentCaptureBlamesOnlyAHeadset_data() {
        QTest::addColumn<QString>("bus");
        QTest::addColumn<bool>("blamesTheHeadset");
        QTest::newRow("a USB microphone") << "usb" << false;
        QTest::newRow("a software source") << "" << false;
        QTest::newRow("a Bluetooth headset") << "bluetooth" << true;
    }
    void silentCaptureBlamesOnlyAHeadset() {
        QFETCH(QString, bus);
        QFETCH(bool, blamesTheHeadset);
        const TestMicrophone silent(QStringLiteral("silent"), {}, 0, bus);
        QVERIFY(silent.isLoaded());
        const auto log = TestSupport::CapturingLog::install();
        const auto uninstall = qScopeGuard([] { TestSupport::CapturingLog::uninstall(); });
        auto recorder = makeRecorder();
        recorder->preferredInputDeviceUID = silent.sourceName();
        TestSupport::await(recorder->startStreaming());
        QTRY_VERIFY_WITH_TIMEOUT(recorder->streamingDuration() >= 0.2, 10000);
        recorder->stopStreaming();
        QCOMPARE(log->countContaining(QStringLiteral("without ever receiving a non-zero sample")), 1);
        QCOMPARE(log->countContaining(QStringLiteral("likely HFP/SCO never came up")),
                 blamesTheHeadset ? 1 : 0);
    }

    void stopDiagnosticsFollowTheTeardownOrder() {
        auto recorder = makeRecorder();
        TestSupport::await(recorder->startStreaming());
        std::vector<RecordingStopDiagnostics::Event> events;
        RecordingStopDiagnostics::setOnEvent([&](const auto& event) { events.push_back(event); });
        recorder->stopStreaming();
        RecordingStopDiagnostics::setOnEvent({});
        using P = RecordingStopDiagnostics::Phase;
        const std::vector<P> order{
            P::epochInvalidation, P::spectralStop,          P::audioUnitStop, P::audioUnitUninitialize,
            P::audioUnitDispose,  P::audioConverterDispose, P::pcmDrain,      P::streamFinish};
        QCOMPARE(events.size(), order.size() * 2);
        for (std::size_t i = 0; i < order.size(); ++i) {
            QCOMPARE(events[2 * i].phase, order[i]);
            QCOMPARE(events[2 * i].boundary, RecordingStopDiagnostics::Boundary::begin);
            QCOMPARE(events[2 * i + 1].phase, order[i]);
            QVERIFY(events[2 * i + 1].elapsedMilliseconds.has_value());
        }
    }

    void stopDuringStartCancelsIt() {
        auto recorder = makeRecorder();
        auto start = recorder->startStreaming();
        QCOMPARE(recorder->stopStreaming(), QByteArray());
        const QString failure = failureText([&] { TestSupport::await(std::move(start)); });
        QCOMPARE(failure, QStringLiteral("recordingFailed: Streaming cancelled during PulseAudio start"));
        QVERIFY(!recorder->isStreaming());
        QVERIFY(recorder->captureStopReceipt()->isComplete());
        TestSupport::await(recorder->startStreaming());
        QVERIFY(recorder->isStreaming());
        recorder->cancelStreaming();
    }

    void preparedInputMustStillExist() {
        auto prepared =
            AudioDeviceManager::prepareInput(m_microphone->sourceName(), QUuid::createUuid(), *m_connection);
        QVERIFY(prepared);
        QCOMPARE(prepared->deviceUID, m_microphone->sourceName());
        auto recorder = makeRecorder();
        recorder->preparedInput = prepared;
        TestSupport::await(recorder->startStreaming());
        QTRY_VERIFY_WITH_TIMEOUT(recorder->streamingDuration() >= 0.2, 10000); // the prepared device records
        recorder->stopStreaming();

        m_microphone->unloadSource();
        const QString failure = failureText([&] { TestSupport::await(recorder->startStreaming()); });
        QCOMPARE(failure, QStringLiteral("recordingFailed: Prepared input is no longer available"));
        QVERIFY(!recorder->pcmChunkStream());
        QVERIFY(recorder->captureStopReceipt()->isComplete());
    }

    void deviceVanishingMidCaptureEndsNothingByItself() {
        auto recorder = makeRecorder();
        TestSupport::await(recorder->startStreaming());
        QTRY_VERIFY_WITH_TIMEOUT(recorder->streamingDuration() >= 0.2, 10000);
        m_microphone->unloadSource();
        QTest::qWait(300);
        QVERIFY(recorder->isStreaming()); // only the owner ends a capture
        const QByteArray audio = recorder->stopStreaming();
        QVERIFY(audio.size() >= 6400);
        QCOMPARE(audio.size() % 2, qsizetype(0));
    }

    void silenceAndVoiceWindowFollowTheClock() {
        double clock = 1000;
        AudioRecorder::Dependencies dependencies;
        dependencies.clock = [&] { return clock; };
        auto recorder = makeRecorder(dependencies);
        std::vector<double> silences;
        std::vector<bool> windows;
        int levels = 0;
        recorder->onAudioLevelUpdate = [&](float) { ++levels; };
        recorder->onSilenceDetected = [&](double seconds) { silences.push_back(seconds); };
        recorder->onVADWindowComplete = [&](bool voice) { windows.push_back(voice); };
        TestSupport::await(recorder->startStreaming());
        QTRY_VERIFY_WITH_TIMEOUT(levels > 0, 10000); // the null sink's silence: level 0
        clock += 1.9;
        const int before = levels;
        QTRY_VERIFY_WITH_TIMEOUT(levels > before + 1, 10000);
        QVERIFY(silences.empty());
        clock += 0.2;
        QTRY_VERIFY_WITH_TIMEOUT(!silences.empty(), 10000);
        QVERIFY(silences.front() >= 2.0);
        QVERIFY(windows.empty());
        clock += 3.0; // past the five-second window
        QTRY_COMPARE_WITH_TIMEOUT(windows.size(), std::size_t(1), 10000);
        QCOMPARE(windows.front(), false);
        QVERIFY(!recorder->vadMonitoringActive());
        recorder->stopStreaming();
    }

    void fileRecordingReturnsAFileAndDeletesIt_data() {
        QTest::addColumn<AudioRecorder::Format>("format");
        QTest::addColumn<QByteArray>("magic");
        QTest::addColumn<int>("magicOffset");
        QTest::addRow("a WAV recording") << AudioRecorder::Format::wav << QByteArray("RIFF") << 0;
        QTest::addRow("an M4A recording") << AudioRecorder::Format::m4a << QByteArray("ftypM4A ") << 4;
        QTest::addRow("an Ogg recording") << AudioRecorder::Format::ogg << QByteArray("OggS") << 0;
    }
    void fileRecordingReturnsAFileAndDeletesIt() {
        QFETCH(AudioRecorder::Format, format);
        QFETCH(QByteArray, magic);
        QFETCH(int, magicOffset);
        auto recorder = std::make_unique<AudioRecorder>(
            format, AudioRecorder::Dependencies{m_connection, {}, 5000ms, 60000ms});
        recorder->preferredInputDeviceUID = m_microphone->sourceName();
        QVERIFY_THROWS_EXCEPTION(AudioRecorderError, recorder->stop());
        TestSupport::await(recorder->start());
        QTRY_VERIFY_WITH_TIMEOUT(recorder->duration() >= 0.2, 10000);
        recorder->pause();
        QCOMPARE(recorder->state(), AudioRecorder::State::paused);
        recorder->resume();
        QTest::qWait(200);
        const QString path = *recorder->fileURL();
        // In the private temporary folder (owner-only), never loose in the shared one.
        QCOMPARE(QFileInfo(path).absolutePath(), CommonKit::PrivateFiles::privateTemporaryDirectory());
        QVERIFY(QFileInfo(path).absolutePath() != QDir::tempPath());
        QCOMPARE(QFileInfo(QFileInfo(path).absolutePath()).permissions() & QFileDevice::ReadOther,
                 QFileDevice::Permissions());
        QVERIFY(path.endsWith(QLatin1Char('.') + AudioRecorder::rawValue(format)));
        const QByteArray recorded = recorder->stop();
        QCOMPARE(recorded.mid(magicOffset, magic.size()), magic);
        // At least the 0.2 s waited for, as the file itself says.
        const std::optional<qint64> milliseconds = RecordingHistoryManager::audioDurationMS(recorded);
        QVERIFY2(milliseconds && *milliseconds >= 200,
                 qPrintable(QString::number(milliseconds.value_or(-1))));
        QVERIFY(!QFile::exists(path));
        QVERIFY_THROWS_EXCEPTION(AudioRecorderError, recorder->stop());
        recorder->cancel();
        QCOMPARE(recorder->state(), AudioRecorder::State::idle);
    }

    void cancelDuringFileStartReleasesTheMicrophone() {
        auto recorder = makeRecorder();
        auto start = recorder->start();
        recorder->cancel();
        const QString failure = failureText([&] { TestSupport::await(std::move(start)); });
        QCOMPARE(failure, QStringLiteral("recordingFailed: Streaming cancelled during PulseAudio start"));
        QVERIFY(!recorder->isStreaming());
        QCOMPARE(recorder->state(), AudioRecorder::State::idle);
        QVERIFY(!recorder->fileURL());
        QVERIFY(recorder->captureStopReceipt()->isComplete());
    }

    // The watchdog keeps its usual length: a frozen server trips it whatever the length, while the
    // recovery start at the end runs on a thawed server under the same watchdog and must fit in it on a
    // loaded machine too, like every other start of these tests.
    void stuckServerTripsTheWatchdog() {
        PrivateServer server;
        QVERIFY(server.isRunning());
        AudioRecorder::Dependencies dependencies;
        dependencies.connection = std::make_shared<PulseAudioConnection>(server.address());
        auto recorder = std::make_unique<AudioRecorder>(AudioRecorder::Format::ogg, dependencies);
        server.freeze();
        const QString failure = failureText([&] { TestSupport::await(recorder->startStreaming()); });
        QCOMPARE(failure,
                 QStringLiteral("recordingFailed: PulseAudio start timed out after 5000.0ms (stuck server)"));
        const auto receipt = recorder->captureStopReceipt();
        QVERIFY(!receipt->isComplete());
        QVERIFY(receipt->requiresProcessReplacement());
        QVERIFY(!recorder->isStreaming());
        QCOMPARE(
            failureText([&] { TestSupport::await(recorder->startStreaming()); }),
            QStringLiteral("recordingFailed: Previous PulseAudio capture has not confirmed capture stop"));
        QCOMPARE(recorder->captureStopReceipt(), receipt);

        // The server wakes up: the abandoned worker finishes, releases its stream and confirms the stop.
        server.thaw();
        TestSupport::await(receipt->wait(), 30s);
        QVERIFY(receipt->requiresProcessReplacement());
        TestSupport::await(recorder->startStreaming());
        QTRY_VERIFY_WITH_TIMEOUT(recorder->streamingDuration() >= 0.2, 10000);
        recorder->cancelStreaming();
    }

    void recorderDestroyedDuringStart() {
        auto recorder = makeRecorder();
        auto start = recorder->startStreaming();
        recorder.reset();
        QVERIFY_THROWS_EXCEPTION(AudioRecorderError, TestSupport::await(std::move(start)));
    }
};

ORVO_TEST_MAIN(tst_AudioRecorderCapture)
#include "tst_AudioRecorderCapture.moc"
