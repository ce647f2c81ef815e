#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/Audio/PulseAudioConnection.h>
#include <TestSupport/CapturingLog.h>
#include <TestSupport/PulseTestSources.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QSignalSpy>
#include <QTest>

#include <MainApp/Views/Onboarding/Steps/AudioLevelMonitor.h>
#include <cmath>

using namespace std::chrono_literals;
using OrvoKeyboard::AudioLevelMonitor;
using OrvoKeyboard::AudioMonitorError;

namespace {

const QString startedLine = QStringLiteral("Audio monitoring started on selected input");
const QString failedLine = QStringLiteral("Could not monitor selected audio input");

// A monitor on the harness's sound server, or on `server`, whose smoother reads `clock`.
std::unique_ptr<AudioLevelMonitor> makeMonitor(const QString& server = {},
                                               std::function<double()> clock = {}) {
    AudioLevelMonitor::Collaborators collaborators;
    collaborators.mode = OrvoKeyboard::AppRuntime::Mode::unitTest;
    if (!server.isEmpty())
        collaborators.recorder.connection = std::make_shared<TessimarCore::PulseAudioConnection>(server);
    // A frozen server holds a start until the test thaws it.
    collaborators.recorder.startTimeout = 60s;
    collaborators.clock = std::move(clock);
    return std::make_unique<AudioLevelMonitor>(std::move(collaborators));
}

} // namespace

// The microphone test's capture on real sound servers: the harness's, with microphones of the test's own,
// and private ones the test freezes or kills.
class tst_AudioLevelMonitor : public QObject {
    Q_OBJECT

    std::shared_ptr<TestSupport::CapturingLog> log;

private Q_SLOTS:
    void initTestCase() { ORVO_REQUIRE_SERVICE(TestSupport::Service::PulseAudio); }
    void init() { log = TestSupport::CapturingLog::install(); }
    void cleanup() {
        log.reset();
        TestSupport::CapturingLog::uninstall();
    }

    // The level rises while the speech plays into the chosen microphone; a stop puts it back to 0.
    void theLevelFollowsTheMicrophone() {
        PulseTestSources::TestMicrophone microphone(QStringLiteral("leveltest"));
        QVERIFY(microphone.isLoaded());
        const auto monitor = makeMonitor();
        QSignalSpy started(monitor.get(), &AudioLevelMonitor::monitoringStarted);
        monitor->startMonitoring(microphone.sourceName());
        QVERIFY(started.wait());
        QCOMPARE(monitor->recorder().preferredInputDeviceUID, std::optional(microphone.sourceName()));
        PulseTestSources::Playback speech(microphone.sinkName(),
                                          qEnvironmentVariable("ORVO_TEST_SPEECH_WAV"));
        QTRY_VERIFY_WITH_TIMEOUT(monitor->normalizedLevel() > 0.3f, 20'000);
        QVERIFY(!monitor->hasError());
        monitor->stopMonitoring();
        QCOMPARE(monitor->normalizedLevel(), 0.0f);
        QVERIFY(!monitor->spectralResiduals());
        QVERIFY(!monitor->recorder().isStreaming());
    }

    // A start that fails shows the error; the next attempt clears it as it begins (and, on a server
    // still gone, sets it again).
    void aFailedStartShowsTheErrorUntilTheNextAttempt() {
        PulseTestSources::PrivateServer server;
        QVERIFY(server.isRunning());
        const auto monitor = makeMonitor(server.address());
        server.kill();
        QSignalSpy errors(monitor.get(), &AudioLevelMonitor::errorChanged);
        monitor->startMonitoring(QStringLiteral("system_default"));
        QVERIFY(QTest::qWaitFor([&] { return monitor->hasError(); }, 30'000));
        QCOMPARE(monitor->error(), std::optional(AudioMonitorError::noAudioInput));
        QCOMPARE(log->count(failedLine), 1);
        // A stop leaves the error.
        monitor->stopMonitoring();
        QVERIFY(monitor->hasError());
        errors.clear();
        monitor->startMonitoring(QStringLiteral("system_default"));
        QVERIFY(QTest::qWaitFor([&] { return errors.size() == 2; }, 30'000));
        QVERIFY(monitor->hasError());
        QCOMPARE(log->count(failedLine), 2);
        QCOMPARE(log->count(startedLine), 0);
    }

    // Of two quick changes only the last attempt publishes: the first, held by a frozen server, starts,
    // finds itself superseded, cancels its capture and waits for the device's release before the second
    // begins (which would otherwise be refused).
    void ofTwoQuickChangesOnlyTheLastPublishes() {
        PulseTestSources::PrivateServer server;
        QVERIFY(server.isRunning());
        PulseTestSources::TestMicrophone second(QStringLiteral("second"), server.address());
        QVERIFY(second.isLoaded());
        const auto monitor = makeMonitor(server.address());
        server.freeze();
        monitor->startMonitoring(QStringLiteral("privatemic"));
        QVERIFY(QTest::qWaitFor([&] {
            return monitor->recorder().captureStopReceipt() &&
                   !monitor->recorder().captureStopReceipt()->isComplete();
        }));
        monitor->startMonitoring(second.sourceName());
        server.thaw();
        QSignalSpy started(monitor.get(), &AudioLevelMonitor::monitoringStarted);
        QVERIFY(started.wait(30'000));
        QCOMPARE(log->count(startedLine), 1);
        QVERIFY(!monitor->hasError());
        QCOMPARE(monitor->recorder().preferredInputDeviceUID, std::optional(second.sourceName()));
        PulseTestSources::Playback speech(second.sinkName(), qEnvironmentVariable("ORVO_TEST_SPEECH_WAV"),
                                          server.address());
        QTRY_VERIFY_WITH_TIMEOUT(monitor->normalizedLevel() > 0.3f, 20'000);
        monitor->stopMonitoring();
    }

    // Leaving during a start: a late success cancels its capture, a late failure sets no error.
    void leavingDuringAStart_data() {
        QTest::addColumn<bool>("succeeds");
        QTest::addRow("a late success") << true;
        QTest::addRow("a late failure") << false;
    }
    void leavingDuringAStart() {
        QFETCH(bool, succeeds);
        PulseTestSources::PrivateServer server;
        QVERIFY(server.isRunning());
        const auto monitor = makeMonitor(server.address());
        server.freeze();
        monitor->startMonitoring(QStringLiteral("privatemic"));
        QVERIFY(QTest::qWaitFor([&] {
            return monitor->recorder().captureStopReceipt() &&
                   !monitor->recorder().captureStopReceipt()->isComplete();
        }));
        const auto attempt = *monitor->startTask();
        monitor->stopMonitoring();
        if (succeeds)
            server.thaw();
        else
            server.kill();
        QVERIFY(QTest::qWaitFor([&] { return attempt.isFinished(); }, 60'000));
        QVERIFY(!monitor->recorder().isStreaming());
        QVERIFY(monitor->recorder().captureStopReceipt()->isComplete());
        QVERIFY(!monitor->hasError());
        QCOMPARE(log->count(startedLine), 0);
        QCOMPARE(log->count(failedLine), 0);
    }

    // The smoother falls with decay speed 8 (a time constant of 0.125 s) on the monitor's clock, and the
    // first value after a stop shows as it is.
    void theLevelIsSmoothed() {
        PulseTestSources::TestMicrophone microphone(QStringLiteral("smoothed"));
        QVERIFY(microphone.isLoaded());
        double now = 10.0;
        const auto monitor = makeMonitor({}, [&now] { return now; });
        QCOMPARE(monitor->smoother().decaySpeed(), 8.0f);
        QSignalSpy started(monitor.get(), &AudioLevelMonitor::monitoringStarted);
        monitor->startMonitoring(microphone.sourceName());
        QVERIFY(started.wait());
        // The recorder's own levels come in from the silent microphone; the test's stand on the clock.
        const auto deliver = [&](double at, float level) {
            now = at;
            monitor->recorder().onAudioLevelUpdate(level);
            return monitor->normalizedLevel();
        };
        QCOMPARE(deliver(20.0, 1.0f), 1.0f);
        QVERIFY(std::abs(deliver(20.125, 0.0f) - std::exp(-1.0f)) < 1e-4f);
        QCOMPARE(deliver(20.2, 1.5f), 1.0f);
        monitor->stopMonitoring();
        QVERIFY(!monitor->recorder().onAudioLevelUpdate);
        started.clear();
        monitor->startMonitoring(microphone.sourceName());
        QVERIFY(started.wait());
        // At the same instant: a level that had kept its last value would still read 1.
        QCOMPARE(deliver(20.2, 0.25f), 0.25f);
        monitor->stopMonitoring();
    }
};

ORVO_TEST_MAIN(tst_AudioLevelMonitor)
#include "tst_AudioLevelMonitor.moc"
