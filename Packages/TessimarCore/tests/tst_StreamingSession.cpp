#include "StreamingFixture.h"

#include <CommonKit/BundleInfo.h>
#include <CommonKit/LogKit.h>
#include <OggOpus/OGGOpusDecoder.h>
#include <TessimarCore/Services/Streaming/StreamingASRClient.h>
#include <TessimarCore/Services/Streaming/StreamingConfigUpdateBarrier.h>
#include <TessimarCore/Services/Transcription/ASRSystemPrompt.h>
#include <TestSupport/Await.h>
#include <TestSupport/StandInSpeechService.h>
#include <TestSupport/TestMain.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

using namespace TessimarCore;
using TestSupport::StandInReply;
using TestSupport::StandInSpeechService;
using Action = StandInSpeechService::Action;
using namespace std::chrono_literals;

namespace {

const QString commit = QStringLiteral(R"({"type":"audio.commit"})");

QByteArray audioOf(const StandInSpeechService::Frame& frame) {
    if (frame.binary)
        return frame.payload;
    return QByteArray::fromBase64(frame.json().value(QStringLiteral("audio")).toString().toLatin1());
}

QList<StandInSpeechService::Frame> audioFrames(const StandInSpeechService::Connection& connection) {
    QList<StandInSpeechService::Frame> frames;
    for (const auto& frame : connection.frames) {
        if (frame.binary || frame.type() == QLatin1String("audio.append"))
            frames.append(frame);
    }
    return frames;
}

double rms(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / double(to - from));
}

} // namespace

// The streaming session against the stand-in speech service: what goes on the wire, in which order and
// framing, and how audio waits for the service to be ready.
class tst_StreamingSession : public StreamingTestCase {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        CommonKit::BundleInfo info;
        info.shortVersion = QStringLiteral("9.9.9");
        CommonKit::BundleInfo::setMain(info);
        StreamingTestCase::initTestCase();
    }

    // Protocol 2 from the opening message to the commit, with the Ogg/Opus stream the service received
    // decoded by libogg and libopus.
    void protocolTwoEndToEnd() {
        StandInSpeechService speech;
        speech.backEnd().setHandler("GET", "/v1/capabilities", [](const TestSupport::RecordedRequest&) {
            return StandInReply::json(
                200,
                QJsonObject{{"schema", 1}, {"capabilities", QJsonArray{"orvo.response_detail.minimal"}}});
        });
        speech.on("session.create", {Action::send(StandInSpeechService::ready("sess-1", true))});
        speech.on("audio.commit",
                  {Action::send(StandInSpeechService::message("transcription.final", {{"text", "hello"}})),
                   Action::send(StandInSpeechService::message("session.finished")), Action::close(1000)});
        auto resolver = std::make_shared<ProbingDetailResolver>();
        StreamingASRClient client(resolver);
        TestSupport::await(client.connect(speech.baseUrl(), QStringLiteral("stream-c"), 2, std::nullopt,
                                          fixedToken(QStringLiteral("tok-1"))));
        QCOMPARE(client.audioFormat(), StreamingAudioFormat(StreamingAudioFormat::oggOpus));

        StreamingRefineConfig config;
        config.kind = QStringLiteral("dictation");
        config.mode = QStringLiteral("direct");
        config.languageVariantPreferences =
            QMap<QString, QString>{{QStringLiteral("zh"), QStringLiteral("Hans")}};
        config.allowsEarlyRaw = true;
        auto chunks = chunkStream();
        auto stream = TestSupport::await(
            client.startStreaming(QStringList{QStringLiteral("  Alpha "), QString(), QStringLiteral("Beta")},
                                  config, QStringList{QStringLiteral("en"), QStringLiteral("zh-Hans")},
                                  chunks, StreamingConfigUpdateBarrier::make()));
        EventReader reader(stream);
        QVERIFY(reader.waitForName("ready"));
        constexpr int chunkCount = 5;
        for (int i = 0; i < chunkCount; ++i)
            chunks->send(voicedChunk(i));
        chunks->finish();
        QVERIFY(reader.waitForEnd());
        QCOMPARE(reader.names(), (QStringList{"ready", "final", "finished"}));

        // The upgrade: the address and the one header of ours.
        QCOMPARE(speech.connectionCount(), 1);
        const auto& connection = speech.connection(0);
        QCOMPARE(connection.upgrade.path, QStringLiteral("/api/internal/v1/asr/stream"));
        QCOMPARE(connection.upgrade.query.toString(), QStringLiteral("model=stream-c&v=2"));
        QCOMPARE(connection.upgrade.header("Authorization"), QByteArray("Bearer tok-1"));
        QVERIFY(!connection.upgrade.hasHeader("x-orvo-client-session-id"));
        const auto probes = speech.backEnd().requests("/v1/capabilities");
        QCOMPARE(probes.size(), 1);
        QCOMPARE(probes.first().bearerToken(), QByteArray("tok-1"));

        // The opening message, exactly.
        const auto& frames = connection.frames;
        QCOMPARE(frames.size(), 1 + 1 + chunkCount + 1 + 1);
        const QString corpusText = QStringLiteral("易错词、易混淆词、人名及专有名词：Alpha、Beta、") +
                                   ASRSystemPrompt::dictionarySentinel;
        const QJsonObject corpusInner{
            {"hotwords", QJsonArray{QJsonObject{{"word", "Alpha"}}, QJsonObject{{"word", "Beta"}}}},
            {"context_type", "dialog_ctx"},
            {"context_data", QJsonArray{QJsonObject{{"text", corpusText}}}}};
        const QJsonObject create = frames.first().json();
        QCOMPARE(
            QJsonDocument::fromJson(create.value("corpus").toObject().value("context").toString().toUtf8())
                .object(),
            corpusInner);
        QJsonObject withoutCorpus = create;
        withoutCorpus.remove("corpus");
        QCOMPARE(
            withoutCorpus,
            (QJsonObject{{"type", "session.create"},
                         {"audio_format", "ogg_opus"},
                         {"response_detail", "minimal"},
                         {"preferred_languages", QJsonArray{"en", "zh-Hans"}},
                         {"refine", QJsonObject{{"kind", "dictation"},
                                                {"mode", "direct"},
                                                {"language_variant_preferences", QJsonObject{{"zh", "Hans"}}},
                                                {"client_version", "9.9.9"}}},
                         {"capabilities", QJsonArray{"early_raw_v1"}}}));

        // Header pages, one message per chunk, the end-of-stream pages, then the 23-byte commit.
        const auto binary = connection.binaryFrames();
        QCOMPARE(binary.size(), 1 + chunkCount + 1);
        const auto header = oggPages(binary.first().payload);
        QCOMPARE(header.size(), 2);
        QVERIFY(header.first().beginning);
        QCOMPARE(header.last().granule, 0);
        QByteArray stream48k = binary.first().payload;
        for (int i = 1; i <= chunkCount; ++i) {
            const auto pages = oggPages(binary.at(i).payload);
            QVERIFY(!pages.isEmpty());
            int packets = 0;
            for (const auto& page : pages) {
                QVERIFY(!page.beginning && !page.end);
                packets += page.completedPackets;
            }
            QCOMPARE(packets, 10);
            QCOMPARE(pages.last().granule, qint64(i) * 10 * 960);
            stream48k += binary.at(i).payload;
        }
        const auto tail = oggPages(binary.last().payload);
        QVERIFY(!tail.isEmpty() && tail.last().end);
        QCOMPARE(tail.last().granule, qint64(chunkCount) * 10 * 960 + 960);
        stream48k += binary.last().payload;
        QVERIFY(!frames.last().binary);
        QCOMPARE(QString::fromUtf8(frames.last().payload), commit);
        QCOMPARE(frames.last().payload.size(), 23);

        const auto decoded = OggOpus::OGGOpusDecoder().decode(stream48k);
        QCOMPARE(decoded.channels, 1);
        QVERIFY(decoded.samples.size() >= std::size_t(chunkCount) * 9600);
        // The voice came through: the middle of the decoded audio is about as loud as what was captured.
        const double middle = rms(decoded.samples, 9600, 4 * 9600);
        QVERIFY2(middle > 0.2 && middle < 0.35, qPrintable(QString::number(middle)));

        qint64 oggBytes = 0;
        for (const auto& frame : binary)
            oggBytes += frame.payload.size();
        QCOMPARE(client.totalChunksSent(), qint64(chunkCount));
        QCOMPARE(client.totalPCMBytesSent(), qint64(chunkCount) * 6400);
        QCOMPARE(client.totalEncodedOggBytesSent(), oggBytes);
        QCOMPARE(client.totalWireBytesSent(), oggBytes + 23);
        QVERIFY(client.commitTime() && client.commitInstant());
        const auto metrics = client.metrics();
        QCOMPARE(metrics.chunkCount, qint64(chunkCount));
        QCOMPARE(metrics.totalWireBytes, oggBytes + 23);
        QVERIFY(metrics.binaryAudio && !metrics.connectionDead);
        QCOMPARE(metrics.sessionId, std::optional<QString>(QStringLiteral("sess-1")));
        QVERIFY(metrics.connectionDuration && metrics.commitToFinalDuration && !metrics.firstPartialDuration);
        const auto snapshot = client.completionSnapshot();
        QCOMPARE(snapshot.finalSegments, QStringList{"hello"});
        QVERIFY(snapshot.receivedFinished && !snapshot.terminalError);
        QCOMPARE(log->count(
                     QStringLiteral("Sent audio.commit (chunks=5, pcmBytes=32000, oggBytes=%1, wireBytes=%2, "
                                    "audioFormat=ogg_opus)")
                         .arg(oggBytes)
                         .arg(oggBytes + 23)),
                 1);
        QCOMPARE(
            log->count(QStringLiteral("Flushed 1 queued messages (session became ready during recording)")),
            1);
    }

    void framing_data() {
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("binaryAudio");
        QTest::addColumn<int>("audioMessages");
        QTest::newRow("PCM as text") << "stream-f" << false << 1;
        QTest::newRow("PCM as binary") << "stream-f" << true << 1;
        QTest::newRow("Ogg/Opus as text") << "stream-c" << false << 3;
    }
    // One 6400-byte PCM chunk: as text it is {"type":"audio.append","audio":"<base64>"}, 32 + 8536 + 2
    // characters; as binary the bytes themselves.
    void framing() {
        QFETCH(QString, model);
        QFETCH(bool, binaryAudio);
        QFETCH(int, audioMessages);
        StandInSpeechService speech;
        speech.on("session.create", {Action::send(StandInSpeechService::ready("s", binaryAudio))});
        StreamingASRClient client(nullptr);
        auto chunks = chunkStream();
        EventReader reader = startSession(client, speech.baseUrl(), chunks, {.model = model});
        QVERIFY(reader.waitForName("ready"));
        const QByteArray chunk = voicedChunk(0);
        chunks->send(chunk);
        chunks->finish();
        QVERIFY(speech.waitForFrames(0, "audio.commit"));

        const auto frames = audioFrames(speech.connection(0));
        QCOMPARE(frames.size(), audioMessages);
        qint64 wire = 0;
        QByteArray audio;
        for (const auto& frame : frames) {
            QCOMPARE(frame.binary, binaryAudio);
            wire += frame.payload.size();
            audio += audioOf(frame);
        }
        if (model == QLatin1String("stream-f")) {
            QCOMPARE(audio, chunk);
            QCOMPARE(client.totalEncodedOggBytesSent(), 0);
            if (!binaryAudio) {
                QCOMPARE(frames.first().payload.size(), 8570);
                QCOMPARE(frames.first().payload, QByteArray(R"({"type":"audio.append","audio":")") +
                                                     chunk.toBase64() + QByteArray(R"("})"));
            }
            QCOMPARE(log->count(QStringLiteral("audioFormat=pcm)")), 1);
        } else {
            QCOMPARE(OggOpus::OGGOpusDecoder().decode(audio).channels, 1);
            QCOMPARE(client.totalEncodedOggBytesSent(), audio.size());
        }
        QCOMPARE(client.totalWireBytesSent(), wire + 23);
        QCOMPARE(client.totalChunksSent(), 1);
        QCOMPARE(client.totalPCMBytesSent(), 6400);
    }

    // Audio captured before "session.ready" waits in order and goes out first once the service is ready.
    void chunksBeforeReadyAreFlushedInOrder() {
        StandInSpeechService speech;
        StreamingClock clock;
        StreamingASRClient client(nullptr, clock.timing());
        auto chunks = chunkStream();
        EventReader reader =
            startSession(client, speech.baseUrl(), chunks, {.model = QStringLiteral("stream-f")});
        QVERIFY(speech.waitForFrames(0, "session.create"));
        for (int i = 0; i < 3; ++i)
            chunks->send(voicedChunk(i));
        QVERIFY(QTest::qWaitFor([&] { return chunks->bufferedCount() == 0; }, 5000));
        QVERIFY(audioFrames(speech.connection(0)).isEmpty());
        clock.advance(9s);
        speech.perform(0, Action::send(StandInSpeechService::ready("s", true)));
        QVERIFY(reader.waitForName("ready"));
        chunks->send(voicedChunk(3));
        chunks->finish();
        QVERIFY(speech.waitForFrames(0, "audio.commit"));
        const auto frames = audioFrames(speech.connection(0));
        QCOMPARE(frames.size(), 4);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(frames.at(i).payload, voicedChunk(i));
        QCOMPARE(
            log->count(QStringLiteral("Flushed 3 queued messages (session became ready during recording)")),
            1);
    }

    // A service that never says it is ready: the deadline is looked at when a chunk arrives, and then the
    // queued audio is dropped without a commit.
    void neverReadyTimesOutWithoutCommit() {
        StandInSpeechService speech;
        StreamingClock clock;
        StreamingASRClient client(nullptr, clock.timing());
        auto chunks = chunkStream();
        EventReader reader =
            startSession(client, speech.baseUrl(), chunks, {.model = QStringLiteral("stream-f")});
        QVERIFY(speech.waitForFrames(0, "session.create"));
        chunks->send(voicedChunk(0));
        QVERIFY(QTest::qWaitFor([&] { return chunks->bufferedCount() == 0; }, 5000));
        clock.advance(9999ms);
        chunks->send(voicedChunk(1));
        QVERIFY(QTest::qWaitFor([&] { return chunks->bufferedCount() == 0; }, 5000));
        clock.advance(1ms);
        QTest::qWait(20);
        QVERIFY(reader.errorCodes().isEmpty());
        chunks->send(voicedChunk(2));
        QVERIFY(reader.waitForName("session_ready_timeout"));
        QCOMPARE(reader.errorCodes(), QStringList{"session_ready_timeout"});
        QCOMPARE(log->count(
                     QStringLiteral("Timed out waiting for session.ready (10s), dropping 2 queued messages")),
                 1);
        QCOMPARE(
            log->count(QStringLiteral("failure_source=session_ready_timeout event_code=session_ready_timeout "
                                      "mapped_error=sessionReadyTimeout")),
            1);
        chunks->finish();
        speech.perform(0, Action::send(StandInSpeechService::ready("s", true)));
        QVERIFY(reader.waitForName("ready"));
        QVERIFY(audioFrames(speech.connection(0)).isEmpty());
        QVERIFY(speech.connection(0).framesOfType("audio.commit").isEmpty());
        QVERIFY(!client.commitTime());
    }

    void readinessAfterTheAudioEnded_data() {
        QTest::addColumn<bool>("readyInTime");
        QTest::newRow("ready within 10 s") << true;
        QTest::newRow("never ready") << false;
    }
    // The audio ended before the service was ready: the loop waits up to 10 s more, then flushes the
    // queue, closes the Ogg stream and commits, or gives up without a commit.
    void readinessAfterTheAudioEnded() {
        QFETCH(bool, readyInTime);
        StandInSpeechService speech;
        StreamingClock clock;
        StreamingASRClient client(nullptr, clock.timing());
        auto chunks = chunkStream();
        EventReader reader =
            startSession(client, speech.baseUrl(), chunks, {.model = QStringLiteral("stream-c")});
        QVERIFY(speech.waitForFrames(0, "session.create"));
        chunks->send(voicedChunk(0));
        chunks->send(voicedChunk(1));
        chunks->finish();
        QVERIFY(QTest::qWaitFor([&] { return chunks->bufferedCount() == 0; }, 5000));
        if (readyInTime) {
            clock.advance(9s);
            speech.perform(0, Action::send(StandInSpeechService::ready("s", true)));
            QVERIFY(speech.waitForFrames(0, "audio.commit"));
            const auto binary = speech.connection(0).binaryFrames();
            QCOMPARE(binary.size(), 1 + 2 + 1);
            QVERIFY(oggPages(binary.last().payload).last().end);
            QCOMPARE(log->count(QStringLiteral("Flushed 3 queued messages after stream ended")), 1);
            QVERIFY(reader.errorCodes().isEmpty());
        } else {
            // Whenever the loop took its deadline, the clock passes it.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    clock.advance(1s);
                    return reader.errorCodes().contains(QStringLiteral("session_ready_timeout"));
                },
                10000));
            QCOMPARE(
                log->count(QStringLiteral("Timed out waiting for session.ready (10s), 3 messages queued")),
                1);
            speech.perform(0, Action::send(StandInSpeechService::ready("s", true)));
            QVERIFY(reader.waitForName("ready"));
            QVERIFY(speech.connection(0).binaryFrames().isEmpty());
            QVERIFY(speech.connection(0).framesOfType("audio.commit").isEmpty());
        }
    }
};

ORVO_TEST_MAIN(tst_StreamingSession)
#include "tst_StreamingSession.moc"
