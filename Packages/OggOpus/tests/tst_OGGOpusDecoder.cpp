#include "OggTestStreams.h"

#include <OggOpus/OGGOpusDecoder.h>
#include <OggOpus/OGGOpusEncoder.h>
#include <OggOpus/OGGOpusError.h>
#include <OggOpus/OGGOpusStreamEncoder.h>
#include <TestSupport/TestMain.h>

#include <QFile>
#include <QProcess>

#include <opus/opusfile.h>

using namespace OggOpus;
using namespace OggTestStreams;

Q_DECLARE_METATYPE(OggOpus::OGGOpusError::Code)

namespace {

int preSkipOf(const QByteArray& stream) {
    const QByteArray head = packetsOf(stream).front().bytes;
    return static_cast<unsigned char>(head[10]) | (static_cast<unsigned char>(head[11]) << 8);
}

QByteArray encodeSpeech(double seconds, double rate = 16000, int channels = 1) {
    OGGOpusConfig config = OGGOpusConfig::speech;
    config.channels = channels;
    return OGGOpusEncoder().encode(sine(seconds, rate, 330, channels), rate, config);
}

// Rewrites the stream's packets with `edit` and frames them again with valid checksums.
QByteArray edited(const QByteArray& stream, const std::function<void(std::vector<Packet>&)>& edit) {
    auto packets = packetsOf(stream);
    edit(packets);
    return frame(packets);
}

} // namespace

class tst_OGGOpusDecoder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void roundTripKeepsLengthAndLevel_data() {
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<double>("seconds");
        QTest::newRow("16 kHz mono, one frame") << 16000.0 << 1 << 0.02;
        QTest::newRow("16 kHz mono, 1.3 s") << 16000.0 << 1 << 1.3;
        QTest::newRow("48 kHz mono") << 48000.0 << 1 << 0.5;
        QTest::newRow("48 kHz stereo") << 48000.0 << 2 << 0.5;
        QTest::newRow("8 kHz mono") << 8000.0 << 1 << 0.25;
    }

    void roundTripKeepsLengthAndLevel() {
        QFETCH(double, rate);
        QFETCH(int, channels);
        QFETCH(double, seconds);
        const QByteArray stream = encodeSpeech(seconds, rate, channels);
        const auto inputFrames = static_cast<std::int64_t>(seconds * rate);
        const std::int64_t framesPerPacket = static_cast<std::int64_t>(rate) / 50;
        const std::int64_t packets = (inputFrames + framesPerPacket - 1) / framesPerPacket;

        int calls = 0;
        std::vector<float> all;
        const OGGOpusStreamInfo info =
            OGGOpusDecoder().decodeChunks(stream, std::nullopt, [&](const auto& chunk) {
                ++calls;
                QCOMPARE(chunk.channels, channels);
                QCOMPARE(chunk.sampleRate, 48000.0);
                all.insert(all.end(), chunk.samples.begin(), chunk.samples.end());
            });
        QCOMPARE(info.frameCount, 960 * packets - preSkipOf(stream));
        QCOMPARE(info.channels, channels);
        QCOMPARE(std::int64_t(all.size()), info.frameCount * channels);
        QVERIFY(calls >= 1);
        if (seconds >= 0.25) {
            // A 0.5-amplitude sine has an RMS of about 0.354; the codec keeps it within a few dB.
            const double level = rms(all.data() + all.size() / 4, all.size() / 2);
            QVERIFY2(level > 0.25 && level < 0.45, qPrintable(QString::number(level)));
        }
    }

    void streamEncoderOutputDecodes() {
        OGGOpusStreamEncoder encoder(16000, OGGOpusConfig::speech);
        const auto speech = sine(1.0, 16000, 200);
        QByteArray stream = encoder.header();
        for (std::size_t offset = 0; offset < speech.size(); offset += 3200)
            stream += encoder.encode(std::span<const float>(speech).subspan(offset, 3200));
        stream += encoder.finalize();
        const OGGOpusDecodedAudio audio = OGGOpusDecoder().decode(stream);
        QCOMPARE(std::int64_t(audio.samples.size()), 51 * 960 - preSkipOf(stream));
    }

    void rejectsDamagedStreams_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<OGGOpusError::Code>("code");
        QTest::addColumn<qint64>("value");

        const QByteArray good = encodeSpeech(0.02);
        const auto pages = parsePages(good);
        auto withoutPage = [&](std::size_t index) {
            auto copy = pages;
            copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(index));
            return join(copy);
        };
        const QByteArray longer = encodeSpeech(6.0);
        const auto longerPages = parsePages(longer);

        QTest::newRow("empty") << QByteArray() << OGGOpusError::Code::invalidOggData << qint64(0);
        QTest::newRow("garbage before the first page")
            << (QByteArray("garbage") + good) << OGGOpusError::Code::invalidOggData << qint64(0);
        QTest::newRow("not ogg at all")
            << QByteArray(4096, 'x') << OGGOpusError::Code::invalidOggData << qint64(0);
        QTest::newRow("last page removed")
            << withoutPage(pages.size() - 1) << OGGOpusError::Code::missingEndOfStream << qint64(0);
        QTest::newRow("first page removed")
            << withoutPage(0) << OGGOpusError::Code::missingOpusHead << qint64(0);
        QTest::newRow("three channels") << edited(good, [](auto& p) { p[0].bytes[9] = 3; })
                                        << OGGOpusError::Code::unsupportedChannelCount << qint64(3);
        QTest::newRow("mapping family 1") << edited(good, [](auto& p) { p[0].bytes[18] = 1; })
                                          << OGGOpusError::Code::unsupportedMappingFamily << qint64(1);
        QTest::newRow("short OpusHead") << edited(good, [](auto& p) { p[0].bytes.truncate(18); })
                                        << OGGOpusError::Code::missingOpusHead << qint64(0);
        QTest::newRow("bad OpusTags") << edited(good, [](auto& p) { p[1].bytes = "OpusTaxs"; })
                                      << OGGOpusError::Code::invalidOggData << qint64(0);
        QTest::newRow("empty audio packet") << edited(good, [](auto& p) { p[2].bytes.clear(); })
                                            << OGGOpusError::Code::invalidOggData << qint64(0);
        QTest::newRow("end granule past the audio") << edited(good, [](auto& p) { p.back().granule += 960; })
                                                    << OGGOpusError::Code::invalidOggData << qint64(0);
        QTest::newRow("end granule below pre-skip") << edited(good, [](auto& p) { p.back().granule = 10; })
                                                    << OGGOpusError::Code::invalidOggData << qint64(0);
        QTest::newRow("gap in the pages") <<
            [&] {
                auto copy = longerPages;
                copy.erase(copy.begin() + 3);
                return join(copy);
            }() << OGGOpusError::Code::invalidOggData
                                          << qint64(0);
        QTest::newRow("page of another stream")
            << (join({pages.begin(), pages.end() - 1}) + parsePages(encodeSpeech(0.02)).back().bytes)
            << OGGOpusError::Code::invalidOggData << qint64(0);
    }

    void rejectsDamagedStreams() {
        QFETCH(QByteArray, stream);
        QFETCH(OGGOpusError::Code, code);
        QFETCH(qint64, value);
        try {
            OGGOpusDecoder().decode(stream);
            QFAIL("expected an error");
        } catch (const OGGOpusError& error) {
            QCOMPARE(error.code(), code);
            QCOMPARE(error.value(), value);
        }
    }

    void errorMessagesNameTheirPayload() {
        QCOMPARE(OGGOpusError(OGGOpusError::Code::unsupportedChannelCount, 3).errorDescription(),
                 QStringLiteral("Unsupported Opus channel count: 3"));
        QCOMPARE(OGGOpusError(OGGOpusError::Code::unsupportedMappingFamily, 1).errorDescription(),
                 QStringLiteral("Unsupported Opus mapping family: 1"));
        QCOMPARE(OGGOpusError(OGGOpusError::Code::missingEndOfStream).errorDescription(),
                 QStringLiteral("Missing OGG/Opus end-of-stream page"));
    }

    void smallerEndGranuleShortensTheLastChunk() {
        const QByteArray good = encodeSpeech(0.1);
        const int preSkip = preSkipOf(good);
        const QByteArray shorter = edited(good, [](auto& p) { p.back().granule -= 500; });
        QCOMPARE(OGGOpusDecoder().decode(shorter).samples.size(), std::size_t(5 * 960 - preSkip - 500));
    }

    void frameLimitIsCheckedBeforeHandingOver() {
        const QByteArray stream = encodeSpeech(0.5);
        const std::int64_t exact = 25 * 960 - preSkipOf(stream);
        QCOMPARE(OGGOpusDecoder().decodeChunks(stream, exact, [](const auto&) {}).frameCount, exact);

        std::int64_t delivered = 0;
        try {
            OGGOpusDecoder().decodeChunks(stream, exact - 1, [&](const auto& chunk) {
                delivered += std::int64_t(chunk.samples.size());
            });
            QFAIL("expected an error");
        } catch (const OGGOpusError& error) {
            QCOMPARE(error.code(), OGGOpusError::Code::decodedAudioTooLarge);
        }
        QVERIFY(delivered < exact);
    }

    void sampleLimitCountsEveryChannel() {
        const QByteArray stereo = encodeSpeech(0.1, 48000, 2);
        const std::int64_t frames = 5 * 960 - preSkipOf(stereo);
        QCOMPARE(std::int64_t(OGGOpusDecoder().decode(stereo, frames * 2).samples.size()), frames * 2);
        QVERIFY_THROWS_EXCEPTION(OGGOpusError, OGGOpusDecoder().decode(stereo, frames * 2 - 1));
    }

    void consumerErrorEndsDecoding() {
        struct Stop {};
        QVERIFY_THROWS_EXCEPTION(Stop, OGGOpusDecoder().decodeChunks(encodeSpeech(0.2), std::nullopt,
                                                                     [](const auto&) { throw Stop{}; }));
    }

    // A second, independent decoder reads what we write, with the same length and pre-skip handling.
    void libopusfileReadsOurFiles_data() {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<std::int64_t>("frames");
        const QByteArray whole = encodeSpeech(0.7);
        QTest::newRow("whole-buffer encoder") << whole << std::int64_t(35 * 960 - preSkipOf(whole));
        OGGOpusStreamEncoder encoder(16000, OGGOpusConfig::speech);
        const auto speech = sine(0.4, 16000, 200);
        const QByteArray live =
            encoder.header() + encoder.encode(std::span<const float>(speech).first(3200)) +
            encoder.encode(std::span<const float>(speech).subspan(3200)) + encoder.finalize();
        QTest::newRow("stream encoder") << live << std::int64_t(21 * 960 - preSkipOf(live));
    }

    void libopusfileReadsOurFiles() {
        QFETCH(QByteArray, stream);
        QFETCH(std::int64_t, frames);
        int error = 0;
        OggOpusFile* file = op_open_memory(reinterpret_cast<const unsigned char*>(stream.constData()),
                                           std::size_t(stream.size()), &error);
        QVERIFY2(file, qPrintable(QString::number(error)));
        QCOMPARE(op_pcm_total(file, -1), frames);
        std::vector<float> decoded;
        float buffer[5760];
        int read;
        while ((read = op_read_float(file, buffer, 5760, nullptr)) > 0)
            decoded.insert(decoded.end(), buffer, buffer + read);
        op_free(file);
        QCOMPARE(std::int64_t(decoded.size()), frames);
        const double level = rms(decoded.data() + decoded.size() / 4, decoded.size() / 2);
        QVERIFY2(level > 0.25 && level < 0.45, qPrintable(QString::number(level)));
        QCOMPARE(std::int64_t(OGGOpusDecoder().decode(stream).samples.size()), frames);
    }

    void opusdecAcceptsOurFile() {
        const QString path =
            TestSupport::scratchPath(QStringLiteral("opusdec")) + QStringLiteral("/speech.ogg");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(encodeSpeech(0.5));
        file.close();
        QProcess opusdec;
        opusdec.start(QStringLiteral("opusdec"),
                      {QStringLiteral("--quiet"), QStringLiteral("--rate"), QStringLiteral("48000"), path,
                       path + QStringLiteral(".wav")});
        QVERIFY(opusdec.waitForFinished(30000));
        QCOMPARE(opusdec.exitCode(), 0);
        // 44-byte header plus 16-bit mono at 48 kHz.
        QCOMPARE(QFileInfo(path + QStringLiteral(".wav")).size(),
                 44 + 2 * (25 * 960 - preSkipOf(encodeSpeech(0.5))));
    }
};

ORVO_TEST_MAIN(tst_OGGOpusDecoder)
#include "tst_OGGOpusDecoder.moc"
