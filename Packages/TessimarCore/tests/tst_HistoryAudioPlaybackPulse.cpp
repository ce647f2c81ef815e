#include <TessimarCore/Services/Audio/AudioRecorder.h>
#include <TessimarCore/Services/Audio/HistoryAudioPlaybackController.h>
#include <TestSupport/Await.h>
#include <TestSupport/PulseTestSources.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QCoroTask>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

using namespace TessimarCore;

// The history player on a PulseAudio server of the test's own, so that no other program's test
// microphone hears it: a kept Ogg or M4A recording plays to its end into the null sink, whose monitor
// hears it.
class tst_HistoryAudioPlaybackPulse : public QObject {
    Q_OBJECT

    std::unique_ptr<PulseTestSources::PrivateServer> m_server;
    QTemporaryDir m_folder;

private Q_SLOTS:
    void initTestCase() {
        ORVO_REQUIRE_SERVICE(TestSupport::Service::PulseAudio);
        m_server = std::make_unique<PulseTestSources::PrivateServer>();
        QVERIFY(m_server->isRunning());
        // Before the first use of Qt Multimedia, which connects once per process.
        qputenv("PULSE_SERVER", m_server->address().toUtf8());
    }
    void cleanupTestCase() { m_server.reset(); }

    void playsARecordingToItsEnd_data() {
        QTest::addColumn<QString>("extension");
        QTest::addRow("an Ogg recording") << "ogg";
        QTest::addRow("an M4A recording") << "m4a";
    }
    void playsARecordingToItsEnd() {
        QFETCH(QString, extension);
        const QString name = QStringLiteral("2025-01-02_03-04-05_ABCDEF12.") + extension;
        QByteArray pcm(2 * 16000 * 2, '\0');
        auto* samples = reinterpret_cast<qint16*>(pcm.data());
        for (int i = 0; i < 2 * 16000; ++i)
            samples[i] = qint16(12000 * std::sin(i * 2 * M_PI * 440 / 16000));
        QFile file(m_folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(extension == QLatin1String("ogg") ? AudioRecorder::encodePCMToOGG(pcm)
                                                     : AudioRecorder::encodePCMToM4A(pcm));
        file.close();

        QProcess monitor;
        monitor.start(QStringLiteral("parec"),
                      {QStringLiteral("--server=") + m_server->address(), QStringLiteral("-d"),
                       QStringLiteral("privatesink.monitor"), QStringLiteral("--raw"),
                       QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"),
                       QStringLiteral("--channels=1")});
        QVERIFY(monitor.waitForStarted(30000));

        auto dependencies = HistoryAudioPlaybackController::Dependencies::standard();
        dependencies.locate = [this](const QString& filename) -> std::optional<QString> {
            return m_folder.filePath(filename);
        };
        HistoryAudioPlaybackController player(std::move(dependencies));
        TestSupport::await(player.play(name));
        QCOMPARE(player.state(), PlaybackState::playing(name));
        QTRY_COMPARE_WITH_TIMEOUT(player.state(), PlaybackState::paused(name), 30000);
        QVERIFY(std::abs(player.duration() - 2.0) < 0.02);
        QCOMPARE(player.currentTime(), player.duration());

        monitor.terminate();
        QVERIFY(monitor.waitForFinished(30000));
        const QByteArray heard = monitor.readAllStandardOutput();
        const auto* captured = reinterpret_cast<const qint16*>(heard.constData());
        double loud = 0;
        for (qsizetype i = 0; i < heard.size() / 2; ++i)
            loud += std::abs(captured[i]) > 2000 ? 1 : 0;
        // Well over a second of the tone reached the sink.
        QVERIFY2(loud > 16000,
                 qPrintable(QStringLiteral("%1 loud samples of %2").arg(loud).arg(heard.size() / 2)));
    }
};

ORVO_TEST_MAIN(tst_HistoryAudioPlaybackPulse)
#include "tst_HistoryAudioPlaybackPulse.moc"
