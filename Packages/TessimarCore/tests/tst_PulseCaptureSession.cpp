#include "../src/Services/Audio/CaptureHandoff.h"
#include "../src/Services/Audio/PulseCaptureSession.h"

#include <TessimarCore/Services/Audio/AudioRecorderError.h>
#include <TestSupport/PulseTestSources.h>
#include <TestSupport/TestMain.h>
#include <TestSupport/TestServices.h>

#include <QDeadlineTimer>

#include <chrono>
#include <cmath>
#include <future>
#include <optional>
#include <pulse/def.h>
#include <pulse/sample.h>
#include <vector>

using namespace TessimarCore;
using namespace PulseTestSources;
using namespace std::chrono_literals;

namespace {

std::optional<PulseSourceInfo> findSource(PulseAudioConnection& connection, const QString& name) {
    const auto sources = connection.listSources(10s);
    if (!sources)
        return std::nullopt;
    for (const PulseSourceInfo& source : *sources)
        if (source.name == name)
            return source;
    return std::nullopt;
}

QString startFailure(PulseCaptureSession& session, std::chrono::milliseconds readyTimeout) {
    try {
        session.start(readyTimeout);
    } catch (const AudioRecorderError& error) {
        return error.technicalDescription();
    }
    return {};
}

QString streamFailure(int error) {
    return QStringLiteral("recordingFailed: Record stream failed (status=%1)").arg(error);
}

} // namespace

class tst_PulseCaptureSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { ORVO_REQUIRE_SERVICE(TestSupport::Service::PulseAudio); }

    // A pass as long as the session takes at once, from sources below, at and above 16 kHz: all of it
    // reaches the hand-off, resampled to 16 kHz, and nothing is dropped.
    void longPassesKeepEveryFrame_data() {
        QTest::addColumn<quint32>("rate");
        QTest::newRow("8 kHz") << quint32(8000);
        QTest::newRow("11.025 kHz") << quint32(11025);
        QTest::newRow("16 kHz") << quint32(16000);
        QTest::newRow("48 kHz") << quint32(48000);
    }

    void longPassesKeepEveryFrame() {
        QFETCH(quint32, rate);
        PulseSourceInfo source;
        source.name = QStringLiteral("fed-directly");
        source.sampleFormat = PA_SAMPLE_S16LE;
        source.sampleRate = rate;
        source.channels = 1;
        auto handoff = std::make_shared<CaptureHandoff>();
        handoff->activeEpoch = 1;
        PulseCaptureSession session(std::make_shared<PulseAudioConnection>(), source, 1, handoff, nullptr);
        session.prepare();
        // Two full passes and a part of one, as a server delivers after a stall.
        const std::size_t frames = PulseCaptureSession::maximumFramesPerPass * 2 + 1000;
        std::vector<qint16> input(frames);
        for (std::size_t i = 0; i < frames; ++i)
            input[i] = qint16((i % 64) * 256 - 8192);
        session.process(input.data(), input.size() * sizeof(qint16));
        // The last short tail waits for more audio or for the stream's stop, which hands it over.
        handoff->publishPending();
        std::size_t received = 0;
        handoff->drain([&](const CaptureHandoff::Record& record) { received += record.sampleCount; });
        QCOMPARE(handoff->droppedBuffers.load(), quint64(0));
        const double expected = double(frames) * 16000.0 / rate;
        // The resampler holds back a few frames of latency.
        QVERIFY2(std::abs(double(received) - expected) < 200,
                 qPrintable(QStringLiteral("%1 of %2").arg(received).arg(expected)));
    }

    void startsOnARealSource() {
        auto connection = std::make_shared<PulseAudioConnection>();
        const auto source = findSource(*connection, QStringLiteral("testmic"));
        QVERIFY(source);
        PulseCaptureSession session(connection, *source, 1, std::make_shared<CaptureHandoff>(), nullptr);
        QCOMPARE(startFailure(session, 10s), QString());
        QCOMPARE(session.boundDeviceName(), QStringLiteral("testmic"));
    }

    void refusedStreamReportsTheServersReason() {
        auto connection = std::make_shared<PulseAudioConnection>();
        auto source = findSource(*connection, QStringLiteral("testmic"));
        QVERIFY(source);
        source->name = QStringLiteral("orvo_no_such_source");
        PulseCaptureSession session(connection, *source, 1, std::make_shared<CaptureHandoff>(), nullptr);
        QCOMPARE(startFailure(session, 10s), streamFailure(PA_ERR_NOENTITY));
    }

    // The server dies while the start waits for its stream, and other callers reconnect meanwhile,
    // replacing and freeing the context the stream belonged to. The start still reports why its stream
    // ended, taken while that context existed, and never reads the connection's context unlocked. The
    // window lasts microseconds, so ten rounds make a regression show almost surely.
    void serverLostDuringStartReportsTheLostConnection() {
        PrivateServer server;
        auto connection = std::make_shared<PulseAudioConnection>(server.address());
        for (int round = 0; round < 10; ++round) {
            QVERIFY(round == 0 || server.restart());
            QVERIFY(server.isRunning());
            const auto source = findSource(*connection, QStringLiteral("privatemic"));
            QVERIFY(source);
            QVERIFY(!awaitsServer(*connection));

            server.freeze();
            PulseCaptureSession session(connection, *source, 1, std::make_shared<CaptureHandoff>(), nullptr);
            auto failure = std::async(std::launch::async, [&] { return startFailure(session, 60s); });
            QTRY_VERIFY_WITH_TIMEOUT(awaitsServer(*connection), 10000); // the stream's creation is on its way
            server.kill();
            const QDeadlineTimer deadline(30000);
            while (failure.wait_for(0ms) != std::future_status::ready && !deadline.hasExpired())
                connection->ensureConnected(100ms); // the server is gone: each attempt frees a context
            QCOMPARE(failure.wait_for(0ms), std::future_status::ready);
            QCOMPARE(failure.get(), streamFailure(PA_ERR_CONNECTIONTERMINATED));
        }
    }
};

ORVO_TEST_MAIN(tst_PulseCaptureSession)
#include "tst_PulseCaptureSession.moc"
