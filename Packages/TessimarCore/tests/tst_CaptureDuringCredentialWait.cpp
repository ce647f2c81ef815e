#include "CapturedChunks.h"

#include <CommonAuth/AuthClient.h>
#include <CommonAuth/JsonReader.h>
#include <CommonAuth/TokenResponse.h>
#include <CommonAuth/TokenStorage.h>
#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TestSupport/Await.h>
#include <TestSupport/PulseTestSources.h>
#include <TestSupport/StandInAuthService.h>
#include <TestSupport/StandInBackEnd.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QTimer>
#include <QUuid>

#include <algorithm>

using namespace TessimarCore;
using namespace PulseTestSources;
using namespace std::chrono_literals;

// A dictation runs while the account token is refreshed and its store waits three seconds for the
// credential lock another process holds: the main thread keeps serving its event loop, and the capture
// loses nothing.
class tst_CaptureDuringCredentialWait : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::PulseAudio);
        ORVO_REQUIRE_SERVICE(TestSupport::Service::SecretService);
    }

    void captureAndEventLoopRunWhileTheLockIsHeld() {
        const QString folder = TestSupport::scratchPath(QStringLiteral("capture-during-lock"));
        const QString lockPath = folder + QStringLiteral("/platform-credential.lock");

        TestSupport::StandInBackEnd backEnd;
        TestSupport::StandInAuthService service(backEnd);
        CommonSettings::KeychainManager keychain(QStringLiteral("org.orvokeyboard.test.capture.") +
                                                     QUuid::createUuid().toString(QUuid::Id128),
                                                 QStringLiteral("test-group"));
        auto storage = std::make_shared<CommonAuth::TokenStorage>(keychain, lockPath);
        // An access token about to expire, so the next use refreshes it and stores the new one.
        const auto session = service.signIn(QStringLiteral("ada@example.org"), 30s);
        storage->saveExternalAuthToken(
            CommonAuth::TokenResponse::TokenInfo::fromJson(CommonAuth::JsonReader(session.tokensJson())),
            session.deviceId, session.userId, QStringLiteral("INSTALL"), QStringLiteral("fingerprint"),
            CommonAuth::AuthType::email);
        QNetworkAccessManager network;
        CommonAuth::AuthDiagnostics journal(false);
        CommonAuth::AuthClient client(storage, CommonAuth::PowSolver(10), network, journal);
        client.configure(backEnd.baseUrl());

        TestMicrophone microphone(QStringLiteral("lockwait"));
        QVERIFY(microphone.isLoaded());
        auto connection = std::make_shared<PulseAudioConnection>();
        AudioRecorder::Dependencies dependencies;
        dependencies.connection = connection;
        AudioRecorder recorder(AudioRecorder::Format::ogg, dependencies);
        recorder.preferredInputDeviceUID = microphone.sourceName();
        TestSupport::await(recorder.startStreaming());
        CapturedChunks captured(recorder.pcmChunkStream());
        Playback playback(microphone.sinkName(), qEnvironmentVariable("ORVO_TEST_SPEECH_WAV"));

        // The other process takes the lock and keeps it three seconds.
        QProcess holder;
        holder.start(QStringLiteral("flock"), {QStringLiteral("-x"), lockPath, QStringLiteral("-c"),
                                               QStringLiteral("echo locked; sleep 3")});
        QVERIFY(holder.waitForReadyRead(30000));

        QElapsedTimer clock;
        clock.start();
        qint64 lastTick = 0;
        qint64 worstGap = 0;
        QTimer ticks;
        ticks.setInterval(10);
        connect(&ticks, &QTimer::timeout, [&] {
            worstGap = std::max(worstGap, clock.elapsed() - lastTick);
            lastTick = clock.elapsed();
        });
        ticks.start();
        const QString token = TestSupport::await(client.getPlatformToken(), 60s);
        ticks.stop();
        QVERIFY(!token.isEmpty());
        QVERIFY(holder.state() == QProcess::NotRunning || holder.waitForFinished(30000));
        QVERIFY2(worstGap < 500, qPrintable(QStringLiteral("worst gap %1 ms").arg(worstGap)));

        QVERIFY(playback.waitForFinished(30000));
        const QByteArray audio = recorder.stopStreaming();
        captured.awaitEnd();
        QCOMPARE(captured.joined(), audio);
        QCOMPARE(recorder.droppedCaptureBuffers(), quint64(0));
        // The capture covers the whole wait: at least the three seconds the lock was held.
        QVERIFY2(audio.size() >= 3 * 16000 * 2, qPrintable(QString::number(audio.size())));
    }
};

ORVO_TEST_MAIN(tst_CaptureDuringCredentialWait)
#include "tst_CaptureDuringCredentialWait.moc"
